// Live audio translation from its hotkey, on Xvfb with trayer: the built
// program, which has no speech engine, says so; the test build, whose engine
// hears the lines of a script, captions voiced sound played into a private
// PulseAudio sink, translates it on a fake chat server and stores it.
// Screenshots land in the build folder.
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <numbers>

#include "core/paths.h"
#include "program_fixture.h"
#include "stores/live_audio_sessions.h"
#include "stores/sqlite_db.h"
#include "stores/voice_history.h"
#include "support/pulse_server.h"
#include "support/qt_printers.h"

namespace {

using sorvane::testing::FakeHttpServer;
using sorvane::testing::FakeRequest;
using sorvane::testing::FakeResponse;
using sorvane::testing::kWaitMs;
using sorvane::testing::X11Desk;

constexpr quint32 kCtrl = 0xffe3, kAlt = 0xffe9;
constexpr int kRate = 48000;

QString u(const char* s) { return QString::fromUtf8(s); }

// A second of a vowel-like sound (a wavering 140 Hz voice with harmonics),
// 48 kHz stereo, as the test sink takes it.
std::vector<float> voiced_burst() {
    std::vector<float> out;
    double phase = 0.0;
    for (int i = 0; i < kRate; ++i) {
        const double t = static_cast<double>(i) / kRate;
        phase += 2 * std::numbers::pi * (140.0 + 15.0 * std::sin(2 * std::numbers::pi * 3.0 * t)) / kRate;
        double s = 0.0;
        for (int h = 1; h <= 12; ++h) s += std::sin(h * phase) / h;
        out.push_back(static_cast<float>(0.25 * s));
        out.push_back(static_cast<float>(0.25 * s));
    }
    return out;
}

struct Row {
    QString text, translation;
    bool operator==(const Row&) const = default;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.text.toStdString() << "|" << r.translation.toStdString(); }

std::vector<Row> stored_rows() {
    std::vector<Row> out;
    for (const auto& e : sorvane::stores::voice_history::recent()) out.push_back({e.source_text, e.translation});
    return out;
}

qint64 logged_sessions() {
    namespace sessions = sorvane::stores::live_audio_sessions;
    if (!QFileInfo::exists(sessions::live_audio_sessions_db_path())) return 0;
    sorvane::stores::Connection c = sorvane::stores::open_store_file(sessions::live_audio_sessions_db_path());
    return c.query_int64(QStringLiteral("SELECT COUNT(*) FROM live_audio_sessions")).value_or(-1);
}

class LiveAudioOnDesk : public sorvane::testing::ProgramTest {
protected:
    void screenshot(const QImage& image, const QString& name) {
        QDir().mkpath(QStringLiteral(SORVANE_SCREENSHOTS));
        image.save(QStringLiteral(SORVANE_SCREENSHOTS "/") + name);
    }

    // The caption window: the program's window that covers the whole screen.
    static quint32 caption_window(const X11Desk& desk, QProcess* program) {
        for (quint32 w : desk.find_windows("sorvane2", false, program->processId()))
            if (desk.geometry(w).size() == QSize(1280, 800)) return w;
        return 0;
    }

    // A balloon of the program other than `except`, or 0.
    static quint32 balloon_other_than(const X11Desk& desk, QProcess* program, const QList<quint32>& except) {
        for (quint32 w : desk.find_windows("sorvane2", true, program->processId()))
            if (!except.contains(w)) return w;
        return 0;
    }
};

}  // namespace

TEST_F(LiveAudioOnDesk, WithoutASpeechEngineTheHotkeySaysItIsNotInstalled) {
    X11Desk desk(true);
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    QProcess* program = start_logged_in(desk);
    ASSERT_NE(program, nullptr);
    const QList<quint32> ready = desk.find_windows("sorvane2", true, program->processId());

    // The key counts only once the program holds it: press until a balloon
    // other than Ready comes up.
    quint32 warning = 0;
    const auto warned = [&] { return (warning = balloon_other_than(desk, program, ready)) != 0; };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return desk.press_keys({kCtrl, kAlt, 't'}) && QTest::qWaitFor(warned, 2000);
        },
        kWaitMs))
        << "no balloon after Ctrl+Alt+T";
    QTest::qWait(500);  // a hold: no caption window may come up with the balloon
    screenshot(desk.grab(), "live_audio_not_installed.png");
    EXPECT_EQ(caption_window(desk, program), 0u);

    // The entry was left unchecked: the next press tries again and says so
    // again, rather than stopping a session that never ran.
    ASSERT_TRUE(desk.press_keys({kCtrl, kAlt, 't'}));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return balloon_other_than(desk, program, ready + QList{warning}) != 0; }, kWaitMs))
        << "the second press showed nothing";
    EXPECT_EQ(caption_window(desk, program), 0u);
    EXPECT_EQ(program->state(), QProcess::Running);
}

TEST_F(LiveAudioOnDesk, VoicedSoundIsCaptionedTranslatedAndStored) {
    sorvane::testing::PulseServer pulse;
    ASSERT_TRUE(pulse.error().isEmpty()) << pulse.error().toStdString();
    X11Desk desk(true);
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();

    // The program shares the test's data folder, so its stores are read here.
    appdata_override = QFileInfo(sorvane::core::app_dir()).path();
    program_path = QStringLiteral(SORVANE2_TEST_PROGRAM);
    QTemporaryDir scratch;
    const QString script = scratch.filePath("speech.txt");
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(u("今日はいい天気ですね。\nまた明日。\n").toUtf8());
    }
    extra_env.insert("SORVANE2_TEST_SPEECH_SCRIPT", script);
    extra_env.insert("PULSE_SERVER", pulse.address());

    const QMap<QString, QString> translations{{u("今日はいい天気ですね。"), "Nice weather today."},
                                              {u("また明日。"), "See you tomorrow."}};
    FakeHttpServer chat;
    chat.route("POST", "/v1/chat/completions", [&translations](const FakeRequest& request) {
        const QString body = QString::fromUtf8(request.body);
        QString answer = "?";
        for (const QString& known : translations.keys())
            if (body.contains(known)) answer = translations.value(known);
        return FakeResponse::json(
            QJsonDocument(
                QJsonObject{{"choices", QJsonArray{QJsonObject{
                                            {"message", QJsonObject{{"role", "assistant"}, {"content", answer}}}}}}})
                .toJson());
    });

    QProcess* program =
        start_logged_in(desk, QJsonDocument(QJsonObject{{"desktop_auth_token", "token-1"},
                                                        {"live_audio_device_name", "Test Sink [Loopback]"},
                                                        {"translate_engine", "custom"},
                                                        {"custom_llm_base_url", chat.base_url() + "/v1"},
                                                        {"custom_llm_model", "local-model"}})
                                  .toJson());
    ASSERT_NE(program, nullptr);

    quint32 captions = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return desk.press_keys({kCtrl, kAlt, 't'}) &&
                   QTest::qWaitFor([&] { return (captions = caption_window(desk, program)) != 0; }, 3000);
        },
        kWaitMs))
        << "no caption window after Ctrl+Alt+T";

    // Capture starts once the engine is ready: a burst played before then is
    // not heard, so each one is played again until its line is stored.
    const std::vector<float> burst = voiced_burst();
    for (std::size_t heard = 1; heard <= 2; ++heard) {
        bool stored = false;
        for (int attempt = 0; attempt < 5 && !stored; ++attempt) {
            ASSERT_TRUE(pulse.play("sorvane_test", burst, kRate, 2));
            stored = QTest::qWaitFor([&] { return stored_rows().size() >= heard; }, 5000);
        }
        ASSERT_TRUE(stored) << "utterance " << heard << " was not stored";
    }
    const std::vector<Row> expected{{u("また明日。"), "See you tomorrow."},
                                    {u("今日はいい天気ですね。"), "Nice weather today."}};
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored_rows() == expected; }, kWaitMs))
        << ::testing::PrintToString(stored_rows());
    screenshot(sorvane::testing::still_grab(desk), "live_audio_captions.png");

    // The hotkey again ends the session: the captions go and the session is
    // logged once.
    ASSERT_TRUE(desk.press_keys({kCtrl, kAlt, 't'}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return caption_window(desk, program) == 0; }, kWaitMs)) << "captions stayed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged_sessions() == 1; }, kWaitMs)) << logged_sessions();
    EXPECT_EQ(stored_rows(), expected);
    EXPECT_EQ(chat.request_count(), 2);
    EXPECT_EQ(program->state(), QProcess::Running);
}
