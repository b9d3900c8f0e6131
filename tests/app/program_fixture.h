#pragma once

// The built program as a child process on a desk of its own: its data and
// runtime folders, the fake dashboard it talks to, and the X display (none:
// offscreen).
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "support/fake_http_server.h"
#include "support/x11_desk.h"

namespace sorvane::testing {

constexpr int kWaitMs = 15000;
// A checker's report on a loaded machine: its stacks are symbolized first.
constexpr int kReportWaitMs = 60000;

// `area` of the screen (all of it when empty) as it is now.
inline QImage grab_of(const X11Desk& desk, const QRect& area = {}) {
    const QImage screen = desk.grab();
    return area.isEmpty() ? screen : screen.copy(area);
}

// `area` of the screen once it has held still for `still_ms`: what a
// screenshot should show after input, however long the repaint takes on a
// busy machine. Past `bound`, as it is then.
inline QImage still_grab(const X11Desk& desk, const QRect& area = {}, int still_ms = 300, int bound = kWaitMs) {
    QImage last = grab_of(desk, area);
    QElapsedTimer clock, since_change;
    clock.start();
    since_change.start();
    while (since_change.elapsed() < still_ms && clock.elapsed() < bound) {
        QTest::qWait(50);
        QImage now = grab_of(desk, area);
        if (now != last) {
            last = std::move(now);
            since_change.restart();
        }
    }
    return last;
}

// The pixels in which two pictures of one size differ.
inline int differing_pixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height() + b.width() * b.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) n += (p[x] & 0xffffff) != (q[x] & 0xffffff);
    }
    return n;
}

// More pixels than a text cursor's blink changes.
constexpr int kClearChange = 200;

// Waits until `area` of the screen differs from `before` in more than
// `min_pixels` pixels.
inline bool changes_from(const X11Desk& desk, const QRect& area, const QImage& before, int min_pixels = 0,
                         int bound = kWaitMs) {
    return QTest::qWaitFor([&] { return differing_pixels(grab_of(desk, area), before) > min_pixels; }, bound);
}

// Waits until keys pressed reach `window`.
inline bool focused(const X11Desk& desk, quint32 window, int bound = kWaitMs) {
    return QTest::qWaitFor([&] { return desk.has_focus(window); }, bound);
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir(root.path()).mkpath("runtime"));
        QFile::setPermissions(runtime_dir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void TearDown() override {
        for (auto& p : running) {
            p->setReadChannel(QProcess::StandardError);
            if (p->state() != QProcess::NotRunning) {
                p->waitForReadyRead(0);
                // A sanitizer build's checker ends the program itself once its
                // report is written: one under way is let finish, not cut off.
                if (!sanitizer_report(p->peek(p->bytesAvailable())) || !p->waitForFinished(kReportWaitMs)) {
                    p->kill();
                    p->waitForFinished(kWaitMs);
                }
            }
            // Otherwise a finding in the program would go unseen: its output
            // is read by nobody.
            const QByteArray err = p->readAll();
            if (sanitizer_report(err)) ADD_FAILURE() << "the program's checker reported:\n" << err.toStdString();
        }
    }

    static bool sanitizer_report(const QByteArray& err) {
        return err.contains("ERROR: AddressSanitizer") || err.contains("ERROR: LeakSanitizer") ||
               err.contains("WARNING: ThreadSanitizer") || err.contains("runtime error:");
    }

    QString runtime_dir() const { return root.filePath("runtime"); }
    QString appdata() const { return appdata_override.isEmpty() ? root.filePath("appdata") : appdata_override; }
    QString data_dir() const { return appdata() + "/sorvane2"; }
    QString log_path() const { return data_dir() + "/log.txt"; }

    QProcessEnvironment environment(const std::optional<QString>& suffix) const {
        QProcessEnvironment env;
        // A sanitizer run's options (suppressions above all) reach the program
        // too, and so does the private sound server a test started.
        const QProcessEnvironment outer = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "PULSE_SERVER"})
            if (outer.contains(name)) env.insert(name, outer.value(name));
        env.insert("HOME", root.path());
        env.insert("APPDATA", appdata());
        env.insert("XDG_RUNTIME_DIR", runtime_dir());
        if (display.isEmpty()) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        } else {
            env.insert("QT_QPA_PLATFORM", "xcb");
            env.insert("DISPLAY", display);
        }
        env.insert("SORVANE2_DASHBOARD_URL", dashboard.base_url());
        if (suffix) env.insert("SORVANE2_INSTANCE_SUFFIX", *suffix);
        for (const QString& name : extra_env.keys()) env.insert(name, extra_env.value(name));
        return env;
    }

    QProcess* start(const QStringList& args = {}, const std::optional<QString>& suffix = std::nullopt) {
        running.push_back(std::make_unique<QProcess>());
        QProcess* p = running.back().get();
        p->setProcessEnvironment(environment(suffix));
        if (!working_dir.isEmpty()) p->setWorkingDirectory(working_dir);
        p->start(program_path.isEmpty() ? QStringLiteral(SORVANE2_PROGRAM) : program_path, args);
        EXPECT_TRUE(p->waitForStarted(kWaitMs));
        return p;
    }

    // Runs to the end; the exit code, or -1 when it crashed or hung.
    int run(const QStringList& args = {}, const std::optional<QString>& suffix = std::nullopt) {
        QProcess* p = start(args, suffix);
        if (!p->waitForFinished(kWaitMs) || p->exitStatus() != QProcess::NormalExit) return -1;
        return p->exitCode();
    }

    QString lock_path(const QString& suffix) const {
        return runtime_dir() + "/Sorvane2SingleInstanceMutex" + suffix + ".lock";
    }

    // Waits until `p` holds the lock of `suffix` (file-name form).
    bool holds_lock(QProcess* p, const QString& suffix = {}) {
        return QTest::qWaitFor(
            [&] {
                QFile f(lock_path(suffix));
                return f.open(QIODevice::ReadOnly) && f.readLine().trimmed().toLongLong() == p->processId();
            },
            kWaitMs);
    }

    QByteArray log_text() const {
        QFile f(log_path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    int banner_count() const {
        static const QRegularExpression banner(
            "\n=== sorvane2 launched \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d ===\n");
        return int(QString::fromUtf8(log_text()).count(banner));
    }

    void write_config(const QByteArray& json) {
        ASSERT_TRUE(QDir().mkpath(data_dir()));
        QFile f(data_dir() + "/config.json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(json);
    }

    QByteArray config_bytes() const {
        QFile f(data_dir() + "/config.json");
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Waits for a mapped window of the program on the desk.
    quint32 wait_for_window(const sorvane::testing::X11Desk& desk, bool override_redirect) {
        quint32 w = 0;
        if (!QTest::qWaitFor([&] { return (w = desk.find_window("sorvane2", override_redirect)) != 0; }, kWaitMs))
            return 0;
        return w;
    }

    // Another program puts `text` on the clipboard of the desk.
    void copy_elsewhere(const QString& text) {
        const QString xclip = QStandardPaths::findExecutable("xclip");
        ASSERT_FALSE(xclip.isEmpty()) << "xclip is needed (tools/setup-deps.sh)";
        QProcess copier;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        copier.setProcessEnvironment(env);
        copier.start(xclip, {"-selection", "clipboard"});
        ASSERT_TRUE(copier.waitForStarted(kWaitMs));
        copier.write(text.toUtf8());
        copier.closeWriteChannel();
        ASSERT_TRUE(copier.waitForFinished(kWaitMs));
        // xclip takes the clipboard from its background child, a moment after
        // it returns: until then a paste would bring the previous text.
        const bool held = QTest::qWaitFor(
            [&] {
                QProcess reader;
                reader.setProcessEnvironment(env);
                reader.start(xclip, {"-o", "-selection", "clipboard"});
                return reader.waitForFinished(kWaitMs) && QString::fromUtf8(reader.readAllStandardOutput()) == text;
            },
            kWaitMs);
        ASSERT_TRUE(held) << "the clipboard never held the copied text";
    }

    // One setting as config.json holds it now.
    QJsonValue config_value(const QString& key) const {
        return QJsonDocument::fromJson(config_bytes()).object().value(key);
    }

    // Starts on a desk with a tray and a logged-in account; waits for Ready.
    // `config` holds the account's token.
    QProcess* start_logged_in(const sorvane::testing::X11Desk& desk,
                              const QByteArray& config = R"({"desktop_auth_token": "token-1"})") {
        display = desk.display();
        dashboard.route("GET", "/api/desktop/me",
                        sorvane::testing::FakeResponse::json(R"({"email":"learner@example.com"})"));
        write_config(config);
        QProcess* p = start();
        const bool ready =
            QTest::qWaitFor([&] { return desk.find_window("sorvane2", true, p->processId()) != 0; }, kWaitMs);
        EXPECT_TRUE(ready) << "no Ready balloon";
        return ready ? p : nullptr;
    }

    // A right click on the tray icon opens its menu: the menu's window, or 0.
    static quint32 open_tray_menu(const sorvane::testing::X11Desk& desk, QProcess* program) {
        quint32 icon = 0;
        if (!QTest::qWaitFor([&] { return (icon = desk.find_embedded_window("sorvane2")) != 0; }, kWaitMs)) return 0;
        desk.click(desk.geometry(icon).center(), 3);
        quint32 menu = 0;
        (void)QTest::qWaitFor(
            [&] {
                for (quint32 w : desk.find_windows("sorvane2", true, program->processId()))
                    if (desk.geometry(w).height() > 200) menu = w;
                return menu != 0;
            },
            kWaitMs);
        return menu;
    }

    // A mapped window of `program` titled `title`, or 0.
    static quint32 find_titled(const sorvane::testing::X11Desk& desk, QProcess* program, const QString& title) {
        for (quint32 w : desk.find_windows("sorvane2", false, program->processId()))
            if (desk.title(w) == title) return w;
        return 0;
    }

#ifdef TEXT_WINDOW
    // Starts tests/app/text_window on the desk with `args`: the process and
    // its window (0 when none came up).
    std::pair<QProcess*, quint32> start_text_window(const sorvane::testing::X11Desk& desk,
                                                    const QStringList& args = {}) {
        running.push_back(std::make_unique<QProcess>());
        QProcess* p = running.back().get();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", desk.display());
        env.insert("QT_QPA_PLATFORM", "xcb");
        p->setProcessEnvironment(env);
        p->start(TEXT_WINDOW, args);
        EXPECT_TRUE(p->waitForStarted(kWaitMs));
        quint32 w = 0;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (w = desk.find_window("text_window", false, p->processId())) != 0; }, kWaitMs));
        return {p, w};
    }

    // start_text_window, then the window made the active one with the
    // pointer out of its way: the process and its window (0 when it never
    // came up or to the front).
    std::pair<QProcess*, quint32> start_reader_in_front(const sorvane::testing::X11Desk& desk,
                                                        const QStringList& args = {}) {
        const auto [p, w] = start_text_window(desk, args);
        if (!w) return {p, 0};
        desk.activate(w);
        desk.move_pointer(QPoint(640, 760));
        const bool in_front = focused(desk, w);
        EXPECT_TRUE(in_front) << "the reader never came to the front";
        return {p, in_front ? w : 0};
    }
#endif

    QTemporaryDir root;
    QString working_dir;  // empty: the test's own
    sorvane::testing::FakeHttpServer dashboard;  // answers 404 unless routed
    QString display;                             // empty: offscreen
    QString appdata_override;                    // empty: a folder of the fixture's own
    QString program_path;                        // empty: the built program
    QProcessEnvironment extra_env;               // added to the program's environment
    std::vector<std::unique_ptr<QProcess>> running;
};


}  // namespace sorvane::testing
