// A live-audio session on a fake sound system and speech engine, with the
// translation on a fake chat server at 127.0.0.1. Utterances and model
// readiness are sent from the transcriber objects themselves.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <mutex>

#include "core/errorlog.h"
#include "core/paths.h"
#include "core/thread_parking.h"
#include "live_audio/asr.h"
#include "live_audio/audio_capture.h"
#include "live_audio/live_audio.h"
#include "live_audio/transcribers.h"
#include "stores/live_audio_sessions.h"
#include "stores/sqlite_db.h"
#include "stores/voice_history.h"
#include "support/fake_audio_host.h"
#include "support/fake_http_server.h"
#include "support/qt_printers.h"
#include "support/test_helpers.h"

using namespace sorvane;
using namespace sorvane::live_audio;
using sorvane::testing::FakeHttpServer;
using sorvane::testing::FakeRequest;
using sorvane::testing::FakeResponse;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// Present, but no model ever loads: the transcribers report it and never get
// ready by themselves.
class NoModelRunner : public WhisperRunner {
public:
    bool available() const override { return true; }
    QString name() const override { return QStringLiteral("fake-runner"); }
    std::optional<QString> repository_for(const QString&) const override { return QStringLiteral("org/model"); }
    // Each load fails at once, which the session reports as an error of its own; DeviceChanges
    // filters that message out.
    std::shared_ptr<WhisperModel> load(const ModelLoad&) override { throw std::runtime_error("no model here"); }
};

struct Row {
    QString text, translation;
    bool operator==(const Row&) const = default;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.text.toStdString() << "|" << r.translation.toStdString(); }

// Rows come newest first: of two utterances, the one heard last leads.
std::vector<Row> stored() {
    std::vector<Row> out;
    for (const auto& e : stores::voice_history::recent()) out.push_back({e.source_text, e.translation});
    return out;
}

qint64 logged_sessions() {
    stores::Connection c = stores::open_store_file(stores::live_audio_sessions::live_audio_sessions_db_path());
    stores::live_audio_sessions::total_minutes();  // makes the table
    // -1 keeps a query without a result apart from a table with no rows, which counts 0.
    return c.query_int64(QStringLiteral("SELECT COUNT(*) FROM live_audio_sessions")).value_or(-1);
}

// Each test gets its own host, chat server and settings. Tests fill the translations and delays
// before the first utterance and drive the transcriber's signals by hand, so the session runs
// without a model. Events are handled only where a test waits or pushes them, which is why
// deferred deletions are sent explicitly.
class LiveAudioSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The factory keeps its own share of the host, next to the fixture's. With no session the
        // use count is therefore 2, the figure the release checks compare against.
        audio_hosts().replace([host = host] { return host; });
        set_whisper_runner(std::make_shared<NoModelRunner>());
        detail::reset_engine();
        cfg.live_audio_device_name = QStringLiteral("Speakers [Loopback]");
        cfg.translate_engine = QStringLiteral("custom");
        cfg.custom_llm_base_url = server.base_url() + "/v1";
        cfg.custom_llm_model = QStringLiteral("local-model");
        // "<text>" translates to "<text> (en)", after the delay the text names.
        server.route("POST", "/v1/chat/completions", [this](const FakeRequest& request) {
            // The request is matched by looking for each known text in its body. In the first test
            // a body holding the delayed text is answered with "first" after 600 ms; an unknown
            // text gets an empty translation without delay. If several match, the last in key
            // order wins, so texts within one test must not contain each other.
            const QString body = QString::fromUtf8(request.body);
            QString text;
            for (const QString& known : translations.keys())
                if (body.contains(known)) text = known;
            FakeResponse r = FakeResponse::json(
                QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{
                                                          {"message", QJsonObject{{"role", "assistant"},
                                                                                  {"content", translations.value(text)}}}}}}})
                    .toJson());
            r.delay_ms = delays.value(text);
            return r;
        });
    }
    void TearDown() override {
        audio_hosts().reset();
        set_whisper_runner(nullptr);
        detail::reset_engine();
        // A translation still in flight may outlive its session as a parked thread, so it is given
        // up to 5 s to end. Deferred deletions are then carried out by hand, as no event loop is
        // running to do it.
        core::wait_for_parked_threads(5000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<LiveAudioSession> start() { return std::make_unique<LiveAudioSession>(cfg); }
    // Emits the transcriber's own signal, as if its model had loaded. The session reacts within
    // the call, so a status change can be checked right after.
    static void ready(LiveAudioSession& s) { emit s.transcriber()->ready(); }
    static void heard(LiveAudioSession& s, const QString& text) { emit s.transcriber()->utterance_finalized(text); }

    std::shared_ptr<sorvane::testing::FakeAudioHost> host = std::make_shared<sorvane::testing::FakeAudioHost>();
    FakeHttpServer server;
    core::Config cfg;
    QMap<QString, QString> translations;
    QMap<QString, int> delays;
};

TEST_F(LiveAudioSessionTest, UtterancesAreStoredAndTranslationsKeepTheirIds) {
    translations = {{u("一つ目"), "first"}, {u("二つ目"), "second"}};
    // The first utterance is answered 600 ms late so that the second overtakes it. Matching
    // translations by order of arrival would then swap them; only the ids keep them right.
    delays = {{u("一つ目"), 600}};
    auto s = start();
    QSignalSpy added(s.get(), &LiveAudioSession::utterance_added);
    QSignalSpy translated(s.get(), &LiveAudioSession::translation_ready);
    QSignalSpy status(s.get(), &LiveAudioSession::status_changed);
    ready(*s);
    EXPECT_EQ(status.size(), 1);
    EXPECT_EQ(status.value(0).value(0).toString(), "Listening...");
    heard(*s, u("一つ目"));
    heard(*s, u("二つ目"));
    ASSERT_EQ(added.size(), 2);
    const qint64 first = added[0][0].toLongLong();
    const qint64 second = added[1][0].toLongLong();
    EXPECT_NE(first, second);
    EXPECT_EQ(added[1][1].toString(), u("二つ目"));

    QTRY_COMPARE_WITH_TIMEOUT(translated.size(), 2, 10000);
    EXPECT_EQ(translated[0], (QList<QVariant>{second, "second"}));  // the quick one first
    EXPECT_EQ(translated[1], (QList<QVariant>{first, "first"}));
    EXPECT_EQ(stored(), (std::vector<Row>{{u("二つ目"), "second"}, {u("一つ目"), "first"}}));
    s->stop();
}

// The name must match exactly: empty, different in case and unknown all make the constructor
// throw.
TEST_F(LiveAudioSessionTest, NoSessionWithoutItsDevice) {
    const struct {
        const char* name;
    } cases[] = {{""}, {"speakers [loopback]"}, {"Gone [Loopback]"}};
    for (const auto& c : cases) {
        cfg.live_audio_device_name = QString::fromUtf8(c.name);
        EXPECT_EQ(sorvane::testing::error_message_of<AudioCaptureError>([&] { start(); }),
                  QStringLiteral("Audio source \"%1\" isn't currently available. Check it's selected in Settings > "
                                 "Live Audio and that it still exists (e.g. Wave Link is running).")
                      .arg(c.name));
    }
    EXPECT_EQ(host.use_count(), 2);  // ours and the factory's: no session holds it
}

TEST_F(LiveAudioSessionTest, DeviceChanges) {
    auto s = start();
    QSignalSpy errors(s.get(), &LiveAudioSession::error);
    const auto errors_now = [&] {
        QStringList out;
        for (const auto& e : errors) out << e[0].toString();
        // The fake runner never loads a model, and when that report arrives depends on timing, so
        // it is left out of the counts.
        out.removeAll("Could not load the Whisper model.");
        return out;
    };

    // Before the model is ready only the device to use changes.
    s->set_device("Headphones [Loopback]");
    EXPECT_EQ(s->capture(), nullptr);
    EXPECT_TRUE(host->opens().isEmpty());
    ready(*s);
    // The list holds the index of each device opened: 2 for the headphones, 1 for the speakers.
    QTRY_COMPARE_WITH_TIMEOUT(host->opens(), QList<int>{2}, 5000);

    // The same name, or none, changes nothing.
    AudioCaptureThread* capture = s->capture();
    s->set_device("Headphones [Loopback]");
    s->set_device("");
    EXPECT_EQ(s->capture(), capture);

    // A device that is gone is reported; capture goes on.
    s->set_device("Gone [Loopback]");
    EXPECT_EQ(s->capture(), capture);
    EXPECT_EQ(errors_now().size(), 1);
    EXPECT_TRUE(errors_now().value(0).startsWith("Audio source \"Gone [Loopback]\" isn't currently available."));

    // Another device: a new capture on it, with the old sound dropped.
    QPointer<AudioCaptureThread> old = capture;
    s->set_device("Speakers [Loopback]");
    EXPECT_NE(s->capture(), capture);
    QTRY_COMPARE_WITH_TIMEOUT(host->opens(), (QList<int>{2, 1}), 5000);
    // The replaced capture is deleted through a posted event, which is carried out here instead of
    // being left to an event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());

    // Capture that ended by itself: the same name still changes nothing.
    host->streams_active = false;
    QTRY_VERIFY_WITH_TIMEOUT(s->capture()->isFinished(), 5000);
    capture = s->capture();
    s->set_device("Speakers [Loopback]");
    // The ended thread object stays the session's capture, and no third open follows.
    EXPECT_EQ(s->capture(), capture);
    EXPECT_EQ(host->opens().size(), 2);
    // The message starts in the capture thread, so the test waits for it instead of expecting it
    // at once.
    QTRY_VERIFY_WITH_TIMEOUT(errors_now().contains(QString::fromLatin1(kStoppedMessage)), 5000);
    s->stop();
}

TEST_F(LiveAudioSessionTest, ModeChanges) {
    cfg.live_audio_mode = QStringLiteral("live");
    auto s = start();
    // The spy is attached after the constructor has run, so the fallback report has to come later,
    // from the event loop.
    QSignalSpy errors(s.get(), &LiveAudioSession::error);
    EXPECT_NE(qobject_cast<SegmentedTranscriber*>(s->transcriber()), nullptr);
    // Told once the shell can hear it.
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), 2000);
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const QList<QVariant>& e) {
        return e[0].toString() == u("\"live\" mode isn't available yet — using Segmented instead.");
    }));

    // A name that is no mode changes nothing.
    Transcriber* first = s->transcriber();
    s->set_mode("live");
    EXPECT_EQ(s->transcriber(), first);

    // Before the model is ready: the new transcriber's readiness starts the
    // one capture.
    QPointer<Transcriber> old = first;
    s->set_mode("streaming");
    ASSERT_NE(qobject_cast<StreamingTranscriber*>(s->transcriber()), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
    ready(*s);
    // A second readiness signal must not open a second stream; the count is checked again at the
    // end of the test.
    ready(*s);
    QTRY_COMPARE_WITH_TIMEOUT(host->opens().size(), 1, 5000);

    // While listening: the same mode again replaces the transcriber; capture stays.
    QSignalSpy status(s.get(), &LiveAudioSession::status_changed);
    AudioCaptureThread* capture = s->capture();
    Transcriber* streaming = s->transcriber();
    // Unlike a device name, repeating a mode does replace its object. The running capture is kept,
    // and the new transcriber's readiness brings no second "Listening..." status.
    s->set_mode("streaming");
    EXPECT_NE(s->transcriber(), streaming);
    EXPECT_EQ(s->capture(), capture);
    ready(*s);
    EXPECT_EQ(status.size(), 0);
    EXPECT_EQ(host->opens().size(), 1);
    s->stop();
}

TEST_F(LiveAudioSessionTest, StopWhileLoadingLogsTheSessionAndReleasesTheHost) {
    auto s = start();
    QSignalSpy closed(s.get(), &LiveAudioSession::closed);
    // More than the two baseline shares: the session holds the host even though no stream is open.
    EXPECT_GT(host.use_count(), 2);
    s->stop();
    // The second stop must do nothing: closed is emitted once and one session is logged.
    s->stop();
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(logged_sessions(), 1);
    EXPECT_EQ(s->transcriber(), nullptr);
    EXPECT_TRUE(host->opens().isEmpty());
    EXPECT_EQ(host.use_count(), 2);
}

TEST_F(LiveAudioSessionTest, ASlowTranslationIsParkedAndNeverStored) {
    translations = {{u("遅い"), "slow"}};
    delays = {{u("遅い"), 1500}};
    auto s = start();
    QSignalSpy translated(s.get(), &LiveAudioSession::translation_ready);
    ready(*s);
    heard(*s, u("遅い"));
    // Waits until the server has the request, so that the translation is surely under way when the
    // session stops.
    QTRY_COMPARE_WITH_TIMEOUT(server.request_count(), 1, 5000);
    // Threads from elsewhere may be counted too, so only the rise by one is checked.
    const int parked = core::parked_thread_count();
    s->stop();
    EXPECT_EQ(core::parked_thread_count(), parked + 1);
    EXPECT_TRUE(core::wait_for_parked_threads(5000));
    // Gives a late result queued by the thread the chance to arrive; none may, and the row keeps
    // its empty translation.
    QTest::qWait(50);
    EXPECT_TRUE(translated.isEmpty());
    EXPECT_EQ(stored(), (std::vector<Row>{{u("遅い"), ""}}));
}

TEST_F(LiveAudioSessionTest, AFailingSessionLogStillStopsEverything) {
    auto s = start();
    ready(*s);
    QTRY_COMPARE_WITH_TIMEOUT(host->opens().size(), 1, 5000);
    QPointer<AudioCaptureThread> capture = s->capture();
    // The log's database file cannot be opened.
    QDir().mkpath(stores::live_audio_sessions::live_audio_sessions_db_path());
    QSignalSpy closed(s.get(), &LiveAudioSession::closed);
    s->stop();
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(s->transcriber(), nullptr);
    EXPECT_EQ(s->capture(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(capture.isNull());  // the host went with it
    EXPECT_EQ(host.use_count(), 2);
    EXPECT_TRUE(QFile::exists(core::error_log_path()));
}

TEST_F(LiveAudioSessionTest, AFailingInsertLosesOnlyItsUtterance) {
    translations = {{u("良い"), "good"}};
    stores::voice_history::recent(1);  // makes the table
    {
        stores::Connection c = stores::open_store_file(core::voice_history_db_path());
        // The trigger refuses only rows whose source text is "bad", so the next insert goes
        // through in the same table.
        c.execute(QStringLiteral("CREATE TRIGGER no_bad BEFORE INSERT ON voice_history WHEN NEW.source_text = 'bad' "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        // The trigger must be committed, and this connection closed by the end of the block,
        // before the session writes its rows.
        c.commit();
    }
    auto s = start();
    QSignalSpy added(s.get(), &LiveAudioSession::utterance_added);
    QSignalSpy translated(s.get(), &LiveAudioSession::translation_ready);
    ready(*s);
    heard(*s, "bad");
    heard(*s, u("良い"));
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added[0][1].toString(), u("良い"));
    QTRY_COMPARE_WITH_TIMEOUT(translated.size(), 1, 10000);
    // One request shows that the refused utterance was not sent for translation either.
    EXPECT_EQ(server.request_count(), 1);
    EXPECT_EQ(stored(), (std::vector<Row>{{u("良い"), "good"}}));
    s->stop();
}

}  // namespace
