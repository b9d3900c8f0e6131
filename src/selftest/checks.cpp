/*
 * Runs a set of health checks on the installed program, each a function that returns a short
 * detail text (possibly empty) on success and throws on failure. Wrong results go through expect
 * and become AssertionError, while library and process failures keep an exception type of their
 * own. Checks that need paths, fonts, fetchers or an analyzer take them as parameters, and the
 * table at the end binds the real ones. Nothing runs while that table is being built, because each
 * entry only holds a callable.
 */
#include "selftest/checks.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QMediaPlayer>
#include <QPainter>
#include <QProcess>
#include <QWidget>
#include <QtGlobal>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <opencv2/core.hpp>
#include <opencv2/core/version.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <soxr.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "core/config.h"
#include "core/paths.h"
#include "language/dictionary.h"
#include "language/jlpt.h"
#include "language/pitch_accent.h"
#include "language/tokenizer.h"
#include "live_audio/asr.h"
#include "live_audio/audio_capture.h"
#include "live_audio/vad.h"
#include "recognition/manga_detector.h"
#include "recognition/manga_ocr.h"
#include "recognition/system_ocr.h"
#include "services/offline_package.h"
#include "services/speech_client.h"
#include "services/translate_offline.h"
#include "services/tts.h"

namespace sorvane::selftest::checks {
namespace {

// A library or process failure that has no error type of its own here.
class LibraryError : public Error {
public:
    using Error::Error;
};

// Kept apart from LibraryError so that a program that ran too long can be told from one that could
// not start.
class TimeoutError : public Error {
public:
    using Error::Error;
};

// The message is built before the call even when the condition holds, so it must be valid to
// compute in the passing case too.
void expect(bool condition, const QString& message = {}) {
    if (!condition) throw AssertionError(message);
}

// A folder's first entry; listing a missing folder throws the platform's error.
bool has_entries(const QString& folder) {
    // The constructor that takes no error code throws for a missing or unreadable folder, so a
    // false result can only mean a folder that exists and is empty.
    const std::filesystem::directory_iterator it(std::filesystem::path(folder.toStdString()));
    return it != std::filesystem::directory_iterator();
}

// Takes the oldest error in OpenSSL's per-thread queue and then empties the queue, so a later
// failure cannot be reported with a leftover of this one. With nothing queued, the caller's own
// words stand alone.
QString openssl_error(const char* what) {
    const unsigned long code = ERR_get_error();
    char text[256] = {};
    if (code) ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return code ? QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLatin1(text))
                : QString::fromLatin1(what);
}

// The exit code is -1 when the process crashed, so a test against zero covers both crashes and
// ordinary failures.
struct ProcessOutput {
    int exit_code = 0;
    QString out;
    QString err;
};

// Runs a program to its end and collects both output channels. The deadline is shared: with a
// limit of 10 seconds and 3 spent starting, 7 remain for running. A non-zero exit is returned
// rather than thrown, which leaves the judgement to expect_success.
ProcessOutput run_process(const QString& program, const QStringList& arguments, int timeout_ms) {
    // One limit for starting and running together.
    const QDeadlineTimer deadline(timeout_ms);
    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start(program, arguments);
    const QString command = QStringList(QStringList{program} + arguments).join(u' ');
    const auto timed_out = [&] {
        // Killing is asynchronous, so the wait gives the process up to five seconds to be gone
        // before the QProcess object is destroyed. The exception is returned, not thrown, so both
        // call sites can throw it themselves.
        process.kill();
        process.waitForFinished(5000);
        return TimeoutError(
            QStringLiteral("Command '%1' timed out after %2 seconds").arg(command).arg(timeout_ms / 1000.0));
    };
    if (!process.waitForStarted(int(deadline.remainingTime()))) {
        // Still starting when the time ran out is a slow machine, not a
        // program that cannot start.
        if (process.error() == QProcess::Timedout) throw timed_out();
        throw LibraryError(QStringLiteral("could not start %1: %2").arg(command, process.errorString()));
    }
    if (!process.waitForFinished(int(deadline.remainingTime()))) throw timed_out();
    // The exit code means nothing after a crash, hence the check of the exit status first. The
    // output is decoded with the local 8-bit encoding, the one a console program is expected to
    // write in.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// Only the last 300 characters of the error output are kept, since a long trace usually ends with
// its cause: of 1000 characters, the first 700 are dropped.
void expect_success(const ProcessOutput& run) {
    if (run.exit_code != 0) throw AssertionError(run.err.trimmed().right(300));
}

// Builds the saved state of a user who has a token. Without an age the profile is empty and has no
// time stamp, meaning nothing was saved; with one, the profile holds an address and is dated that
// many days before now.
core::Config login_record(std::optional<int> age_days) {
    core::Config cfg;
    cfg.desktop_auth_token = QStringLiteral("x");
    cfg.desktop_profile_cache = core::Json::object();
    cfg.desktop_profile_cached_at.clear();
    if (age_days) {
        cfg.desktop_profile_cache["email"] = "selftest@localhost";
        // One day is already 86,400,000,000 microseconds, beyond a 32-bit int, so the age is
        // multiplied in 64 bits.
        const qint64 micros_per_day = 86'400'000'000LL;
        cfg.desktop_profile_cached_at = account::detail::iso_utc_micro(account::detail::utc_now_micro() -
                                                                      qint64(*age_days) * micros_per_day);
    }
    return cfg;
}

// Japanese text is only drawn under a GUI application; one made here lasts
// as long as this object.
class ScopedGuiApplication {
public:
    // Qt allows one application object per process, so an existing GUI application is reused and
    // app_ stays empty, which leaves that application alive when this object goes. An existing
    // application without GUI support can't be replaced, so that case throws.
    ScopedGuiApplication() {
        if (QCoreApplication::instance()) {
            if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
                throw LibraryError("text cannot be drawn without a GUI application");
            return;
        }
        // The application takes the arguments it reads out of argv, so each
        // one gets a fresh list.
        argv_ = {name_, platform_, offscreen_, nullptr};
        // Three arguments are counted; the fourth slot of argv_ is the terminating null pointer.
        // The offscreen platform lets text be drawn on a machine with no display.
        argc_ = 3;
        app_ = std::make_unique<QGuiApplication>(argc_, argv_.data());
    }

private:
    // These are writable arrays because argv needs char pointers, and each size includes the
    // closing null: eight letters make 9, nine characters make 10.
    char name_[9] = "sorvane2";
    char platform_[10] = "-platform";
    char offscreen_[10] = "offscreen";
    std::array<char*, 4> argv_{};
    int argc_ = 0;
    // Must stay the last member. QGuiApplication keeps references to argc_ and argv_, and members
    // are destroyed in reverse order, so the application goes while its arguments still exist.
    std::unique_ptr<QGuiApplication> app_;
};

// Serves both as the page on which nothing may be found and as the paper for the drawn bubble, so
// the two detector tests differ only in what is drawn.
QImage blank_page() {
    QImage page(900, 1300, QImage::Format_RGB888);
    page.fill(Qt::white);
    return page;
}

// A vertical speech bubble: three columns of text inside an ellipse.
QImage drawn_page(const QString& font_file) {
    QImage page = blank_page();
    // A font that fails to load gives the id -1, for which the family list is empty, so the single
    // test below covers that failure as well as a file without families.
    const int font_id = QFontDatabase::addApplicationFont(font_file);
    const QStringList families = QFontDatabase::applicationFontFamilies(font_id);
    if (families.isEmpty()) throw LibraryError(QStringLiteral("the font %1 cannot be loaded").arg(font_file));
    {
        // The inner block ends the painter before the font is removed and the page is returned; an
        // image should not be handed on while a painter is still active on it.
        QPainter painter(&page);
        painter.setPen(QPen(Qt::black, 5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRect(QPoint(250, 300), QPoint(650, 800)));
        QFont font(families.first());
        font.setPixelSize(44);
        painter.setFont(font);
        const QStringList columns{QStringLiteral("これは"), QStringLiteral("テスト"), QStringLiteral("です！")};
        for (int c = 0; c < columns.size(); ++c) {
            // Splitting by code point rather than by QChar keeps a character outside the basic
            // plane in one piece.
            const QList<uint> chars = columns[c].toUcs4();
            for (int r = 0; r < chars.size(); ++r) {
                const char32_t ch = chars[r];
                // Columns run from right to left as in vertical Japanese: x is 540, 470 and 400
                // for c = 0, 1, 2, and y is 380, 442 and 504 down each column. The cells thus span
                // 400 to 610 by 380 to 566, within the ellipse's bounding box.
                painter.drawText(QRect(540 - 70 * c, 380 + 62 * r, 70, 62), Qt::AlignLeft | Qt::AlignTop,
                                 QString::fromUcs4(&ch, 1));
            }
        }
    }
    QFontDatabase::removeApplicationFont(font_id);
    return page;
}

}  // namespace

// Outside a packaged build this passes with a note and never looks at root.
QString packaged_build(bool frozen, const QString& root) {
    if (!frozen) return QStringLiteral("development build: runs from its source tree, not packaged");
    expect(QFileInfo(root).isDir(), QStringLiteral("the recorded installation folder is not a folder: ") + root);
    return QStringLiteral("packaged, root=") + QDir::toNativeSeparators(root);
}

// Missing files are gathered before the verdict so that one message names them all. The folders
// are tested one by one afterwards, and a folder that doesn't exist fails with the file system's
// error, not with the "is empty" text.
QString data_files(const QString& data_dir) {
    const QDir data(data_dir);
    QStringList missing;
    for (const char* file : {"dict/jamdict.db", "sentences/tatoeba.db"})
        if (!QFileInfo(data.filePath(QLatin1String(file))).isFile()) missing << QStringLiteral("'%1'").arg(QLatin1String(file));
    expect(missing.isEmpty(), QStringLiteral("missing [%1]").arg(missing.join(QStringLiteral(", "))));
    for (const char* folder : {"jlpt", "pitch"})
        expect(has_entries(data.filePath(QLatin1String(folder))), QStringLiteral("data/%1 is empty").arg(QLatin1String(folder)));
    return {};
}

// Asks for at least three tokens instead of an exact split, so a dictionary that divides the
// sentence a little differently still passes, while a sentence left whole gives 1 and fails.
QString tokenizer(const language::Analyzer& analyzer) {
    const qsizetype count = language::tokenize(QStringLiteral("私は学生です"), analyzer).size();
    expect(count >= 3, QStringLiteral("only %1 tokens").arg(count));
    return {};
}

QString dictionary() {
    expect(!language::lookup(QStringLiteral("学生")).isEmpty(), QStringLiteral("no entries for 学生"));
    return {};
}

QString romaji() {
    expect(!language::to_romaji(QStringLiteral("ありがとう")).isEmpty());
    return {};
}

// The two tables are tested differently: the JLPT one must have content, whereas the pitch lookup
// may answer anything and fails only by throwing.
QString jlpt_and_pitch() {
    expect(!language::detail::levels_by_word().isEmpty(), QStringLiteral("JLPT table empty"));
    // Only that the table loads counts, not the answer.
    (void)language::get_pattern(QStringLiteral("学生"), QStringLiteral("がくせい"));
    return {};
}

QString qt_modules() {
    // Linked with the program: naming a class of each library is enough.
    for (const QMetaObject* type : {&QObject::staticMetaObject, &QGuiApplication::staticMetaObject,
                                    &QMediaPlayer::staticMetaObject, &QWidget::staticMetaObject})
        expect(type->className() != nullptr);
    // qVersion gives the version of the Qt library loaded at run time, which can differ from the
    // headers used to build.
    return QStringLiteral("Qt ") + QString::fromLatin1(qVersion());
}

// Gives each library one tiny job to prove that it is linked and works. OpenCV reports trouble by
// throwing, soxr by returning an error text, and Qt by returning a null image, so each is handled
// in its own way.
QString array_libraries() {
    const cv::Mat colour = cv::Mat::zeros(8, 8, CV_8UC3);
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);

    const std::vector<float> signal(160, 0.0f);
    // Going from rate 2.0 to 1.0 halves the count, so 160 input samples need room for 80.
    std::vector<float> halved(80);
    size_t produced = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // soxr returns a null pointer on success and a message otherwise, so entering this branch
    // means failure. The lengths are samples per channel, here for a single channel.
    if (const soxr_error_t failure = soxr_oneshot(2.0, 1.0, 1, signal.data(), signal.size(), nullptr, halved.data(),
                                                  halved.size(), &produced, &io, &quality, nullptr))
        throw LibraryError(QString::fromLatin1(failure));

    QImage image(8, 8, QImage::Format_RGB888);
    image.fill(Qt::black);
    expect(!image.scaled(4, 4).isNull());
    return {};
}

QString model_runtime() {
    // Turns a row of three ones into a network input and adds it up. The sum 3.0 is exact in
    // floating point, so comparing with == is sound. No model is loaded here.
    const cv::Mat blob = cv::dnn::blobFromImage(cv::Mat::ones(1, 3, CV_32F));
    expect(double(cv::sum(blob)[0]) == 3.0);
    return QStringLiteral("OpenCV dnn " CV_VERSION);
}

// Throws the engine's own exception type with its standard text instead of going through expect,
// so an absent engine can be told from a wrong result.
QString speech_engine() {
    if (!live_audio::is_installed())
        throw core::EngineUnavailableError(
            core::engine_unavailable_text(QString::fromLatin1(core::SPEECH_ENGINE)));
    return {};
}

QString voice_activity() {
    live_audio::StreamingVad vad;
    // The frame has exactly the length the detector's constant names, filled with silence. The
    // verdict on it is ignored; only an exception fails the check.
    const std::vector<float> frame(live_audio::VAD_FRAME_SAMPLES, 0.0f);
    (void)vad.process_frame(frame);
    return {};
}

QString resampling() {
    // A tenth of a second of silence at 48 kHz, which is about 1600 samples at 16 kHz. Only an
    // empty result fails, so the exact output length is left open.
    const std::vector<float> samples(4800, 0.0f);
    expect(!live_audio::resample_to_16k_mono(samples, 48000, 1).empty());
    return {};
}

// A machine with no loopback device passes with a count of 0; only a failure to list them is an
// error.
QString loopback_devices() {
    return QStringLiteral("%1 loopback device(s)").arg(live_audio::list_loopback_devices().size());
}

// The index and the translator are requested for their exceptions alone and come before the
// installed test, so a package that throws while loading reports its own reason.
QString offline_translation() {
    const std::shared_ptr<services::OfflinePackage> package = services::offline_package();
    package->package_index();
    package->translator();
    expect(services::is_installed(), QStringLiteral("translate_offline.is_installed() is False"));
    return {};
}

QString system_ocr() {
    recognition::bind_system_ocr();
    return {};
}

QString manga_ocr() {
    recognition::model_hub();
    recognition::make_platform_manga_ocr_runner();
    return {};
}

// A real client is obtained but never asked to speak, so this check requests no speech from the
// service.
QString online_voices() {
    expect(services::is_available());
    const std::shared_ptr<services::SpeechClient> client = services::speech_client();
    // Only the stand-in client is asked: it fails at once with its own text.
    if (dynamic_cast<services::UnavailableSpeechClient*>(client.get())) client->stream({}, {}, {});
    return {};
}

QString ca_bundle(const QString& path) {
    // Tested before OpenSSL sees the path, so a missing file gets a plain message instead of a
    // library error code.
    expect(QFileInfo(path).isFile(), QStringLiteral("the certificate bundle is missing: ") + path);
    const std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> context(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!context) throw LibraryError(openssl_error("cannot create a TLS client context"));
    // Success is exactly 1. The null last argument means that no certificate directory is
    // searched, so the result depends on this one file.
    if (SSL_CTX_load_verify_locations(context.get(), QFile::encodeName(path).constData(), nullptr) != 1)
        throw LibraryError(openssl_error("cannot load the certificate bundle"));
    return {};
}

// Runs the startup decision against a table of saved-profile ages and fetch outcomes. The fetchers
// are passed in, so both kinds of failure can be produced on demand. The first wrong decision
// throws and ends the run.
QString login_decisions(const account::ProfileFetch& unreachable, const account::ProfileFetch& ended) {
    struct Case {
        std::optional<int> age_days;
        const account::ProfileFetch* fetch;
        const char* expected;
        const char* message;
    };
    // The first and last rows share a one-day-old profile and differ only in the fetch, which
    // shows that the kind of failure decides. The second row lies one day past the grace period,
    // so its age alone turns the same outage into a login.
    const Case cases[] = {
        {1, &unreachable, account::SOURCE_OFFLINE, "fresh saved profile should allow an offline start"},
        {account::OFFLINE_GRACE_DAYS + 1, &unreachable, account::SOURCE_LOGIN_REQUIRED, "stale saved profile must not"},
        {std::nullopt, &unreachable, account::SOURCE_LOGIN_REQUIRED, "nothing saved -> login"},
        {1, &ended, account::SOURCE_LOGIN_REQUIRED, "a definitively ended login must never start offline"},
    };
    for (const Case& c : cases) {
        // Each case gets a newly built record, so nothing the resolver might change can carry over
        // to the next.
        core::Config cfg = login_record(c.age_days);
        const account::StartupProfile result = account::resolve_startup_profile(cfg, QStringLiteral("u"), *c.fetch);
        expect(result.source == QLatin1String(c.expected), QString::fromUtf8(c.message));
    }
    return {};
}

// Starts the runtime's interpreter twice, first to import the libraries and then to ask the
// installer for its version. The time limit applies to each run separately, so the two together
// may take twice as long.
QString addon_runtime(const RuntimeRuns& runs) {
    if (!runs.frozen) return QStringLiteral("development checkout: add-ons come from its development environment");
    expect(QFileInfo(runs.executable).isFile(), QStringLiteral("missing ") + QDir::toNativeSeparators(runs.executable));
    // The imports happen in a child process, so a native library that crashes there shows up as
    // exit code -1 and does not take this program down.
    const ProcessOutput libraries = run_process(
        runs.executable,
        {QStringLiteral("-c"), QStringLiteral("import numpy, paddle; print(numpy.__version__, paddle.__version__)")},
        runs.timeout_ms);
    expect_success(libraries);
    const ProcessOutput installer = run_process(
        runs.executable, {QStringLiteral("-m"), QString::fromLatin1(core::kPackageInstallerName), QStringLiteral("--version")},
        runs.timeout_ms);
    expect_success(installer);
    // "pip 24.0 from /site (python 3.11)": the name and version.
    const QString version = installer.out.left(installer.out.indexOf(QStringLiteral(" from"))).trimmed();
    // The libraries' line still ends in a newline, hence the trim. If the installer's output has
    // no " from", indexOf gives -1 and left(-1) keeps the whole text as the version.
    return QStringLiteral("runtime sees %1; %2").arg(libraries.out.trimmed(), version);
}

// Checks the engine component first, then that the probe exists as a folder in the add-on's site
// directory. Nothing is imported, so this shows presence and not that the code runs.
void load_addon_probe(const core::Addon& addon) {
    core::require_engine_component(addon.engine);
    const QString site = core::site_dir(addon.key);
    // With an empty site this path would be relative to the current directory and could match an
    // unrelated folder, which is why the test below also rejects an empty site.
    const QString probe = QDir(site).filePath(addon.probe);
    if (site.isEmpty() || !QFileInfo(probe).isDir())
        throw LibraryError(QStringLiteral("%1 is not installed in the add-on %2").arg(addon.probe, addon.key));
}

// Both the installed test and the loader are passed in, so the loop works without real add-ons.
// Add-ons that aren't installed are skipped without failing, and the first loader that throws ends
// the check.
QString installed_addons(const std::function<bool(const QString& key)>& installed, const AddonProbe& load) {
    QStringList loaded;
    for (const auto& [key, addon] : core::ADDONS) {
        if (!installed(key)) continue;
        load(addon);
        loaded << key;
    }
    return loaded.isEmpty() ? QStringLiteral("none installed") : QStringLiteral("loaded: ") + loaded.join(QStringLiteral(", "));
}

// Tests both directions: a blank page must give no blocks and a drawn bubble at least one, so a
// detector that always or never answers is caught. Without a font file only the first half runs,
// and the returned text says so.
QString manga_detector(const QStringList& fonts) {
    expect(recognition::is_available(), QStringLiteral("model missing: ") + recognition::model_path());
    expect(recognition::detect_blocks(blank_page()).isEmpty(), QStringLiteral("found text on a blank page"));
    const auto font = std::find_if(fonts.begin(), fonts.end(), [](const QString& f) { return QFileInfo(f).isFile(); });
    if (font == fonts.end()) return QStringLiteral("model loads and runs (no Japanese font here for the text check)");
    QImage page;
    {
        // The application is needed only while drawing and ends with this block if it was made
        // here; the QImage holds its own pixels and outlives it.
        const ScopedGuiApplication gui;
        page = drawn_page(*font);
    }
    const qsizetype found = recognition::detect_blocks(page).size();
    expect(found > 0, QStringLiteral("found no text in a drawn speech bubble"));
    return QStringLiteral("%1 block(s) found in a drawn bubble").arg(found);
}

// Loads every unit but two and reports all failures together. Sorting a copy by name keeps the
// order of the report independent of the table's order.
QString units(const QList<Unit>& table) {
    QList<Unit> sorted = table;
    std::sort(sorted.begin(), sorted.end(), [](const Unit& a, const Unit& b) { return a.name < b.name; });
    // Guards against a nearly empty table, which would otherwise pass because nothing in it
    // failed. The smallest size accepted is 21.
    expect(sorted.size() > 20,
           QStringLiteral("only found %1 modules -- couldn't enumerate the package").arg(sorted.size()));
    QStringList failures;
    for (const Unit& unit : sorted) {
        // The two skipped names still count in the table size checked above and in the total
        // reported at the end.
        if (unit.name == QLatin1String("sorvane2.selftest") || unit.name == QLatin1String("sorvane2.entrypoint"))
            continue;
        // Catching everything per unit lets the loop go on, so one broken unit does not hide the
        // others; the verdict comes after the last one.
        try {
            load_unit(unit);
        } catch (...) {
            failures << unit.name + QStringLiteral(": ") + detail::failure_detail(std::current_exception(), false);
        }
    }
    expect(failures.isEmpty(), failures.join(QStringLiteral("; ")));
    return QStringLiteral("%1 modules").arg(sorted.size());
}

// Pairs each label with its check, in order. Checks without parameters are stored directly, while
// lambdas fetch paths and settings only when called, so a failure in fetching them belongs to that
// check.
QList<Check> all() {
    return {
        {QStringLiteral("packaged-build markers"), [] { return packaged_build(core::is_frozen(), core::app_root()); }},
        {QStringLiteral("reference data files"), [] { return data_files(core::app_root_file(QStringLiteral("data"))); }},
        {QStringLiteral("tokenizer (MeCab + UniDic)"), [] { return tokenizer(language::default_analyzer()); }},
        {QStringLiteral("dictionary lookup (SQLite)"), dictionary},
        {QStringLiteral("kana/romaji (built-in Hepburn converter)"), romaji},
        {QStringLiteral("JLPT + pitch accent data"), jlpt_and_pitch},
        {QStringLiteral("Qt modules (widgets, multimedia)"), qt_modules},
        {QStringLiteral("OpenCV / libsoxr / Qt image"), array_libraries},
        {QStringLiteral("OpenCV dnn (CPU)"), model_runtime},
        {QStringLiteral("Live Audio: speech recognition engine"), speech_engine},
        {QStringLiteral("Live Audio: WebRTC VAD loads and runs"), voice_activity},
        {QStringLiteral("Live Audio: soxr resampling"), resampling},
        {QStringLiteral("Live Audio: PulseAudio loopback (libpulse)"), loopback_devices},
        {QStringLiteral("offline translation: offline translation package loads"), offline_translation},
        {QStringLiteral("OCR: Tesseract / jpn + jpn_vert"), system_ocr},
        {QStringLiteral("OCR: manga OCR runner / model hub"), manga_ocr},
        {QStringLiteral("TTS: online voice client"), online_voices},
        {QStringLiteral("HTTPS CA bundle (OpenSSL / ca-certificates)"), [] { return ca_bundle(QString::fromLatin1(kCaBundle)); }},
        {QStringLiteral("login: offline start vs. ended login"),
         [] {
             // These fetchers throw at once without any network access. The exception type is what
             // tells the two situations apart: a server that can't be reached against a login that
             // has ended.
             const account::ProfileFetch unreachable = [](const QString&, const QString&) -> account::Profile {
                 throw account::DesktopAuthError("offline");
             };
             const account::ProfileFetch ended = [](const QString&, const QString&) -> account::Profile {
                 throw account::LoginInvalidError("ended");
             };
             return login_decisions(unreachable, ended);
         }},
        {QStringLiteral("add-on runtime (python3 + pip)"),
         [] { return addon_runtime({core::is_frozen(), core::runtime_python(), kRuntimeTimeoutMs}); }},
        {QStringLiteral("installed add-ons load"),
         [] { return installed_addons([](const QString& key) { return core::is_installed(key); }, load_addon_probe); }},
        {QStringLiteral("manga text detector (bundled ONNX model)"),
         [] { return manga_detector({QString::fromLatin1(kJapaneseFont)}); }},
        {QStringLiteral("every sorvane2 unit loads"), [] { return units(program_units()); }},
    };
}

}  // namespace sorvane::selftest::checks
