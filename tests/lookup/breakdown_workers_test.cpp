/*
 * Runs the breakdown workers and stop_worker against a local fake HTTP server, so the real request
 * code is exercised on real threads. The fixture points the config at that server and collects
 * queued signals in `received`. A test starts a worker, joins it, and then pumps the event queue;
 * before that pump nothing has been recorded, because queued signals wait for the GUI thread. The
 * stopping tests cover a null pointer, a finished worker, one that ends during the wait, and one
 * that outlasts it and gets parked.
 */
#include "lookup/breakdown_workers.h"

#include "core/errorlog.h"
#include "core/json.h"
#include "core/thread_parking.h"
#include "services/translate_worker.h"
#include "services/voice_audio.h"
#include "support/fake_http_server.h"
#include "support/qt_printers.h"
#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

using sorvane::core::Config;
using sorvane::core::Json;
using sorvane::services::AnkiNote;
using sorvane::services::PronunciationWorker;
using sorvane::services::TranslateWorker;
using sorvane::testing::FakeHttpServer;
using sorvane::testing::FakeRequest;
using sorvane::testing::FakeResponse;
using namespace sorvane::lookup::detail;
namespace services = sorvane::services;

namespace {

// Smallest chat completion body the tests need: the text sits at choices[0].message.content.
QByteArray chat_reply(const QString& content) {
    Json j = {{"choices", Json::array({Json{{"message", {{"role", "assistant"}, {"content", content.toStdString()}}}}})}};
    return QByteArray::fromStdString(j.dump());
}

// Delivers whatever queued signals are waiting for the GUI thread.
void deliver_queued() {
    // processEvents() alone leaves deleteLater() requests pending when no event loop is running,
    // so each pass sends them explicitly. Several passes are made because a handler may queue
    // further events.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// What reached the GUI thread through queued connections.
struct Received {
    QStringList done;
    QStringList failed;
    int audio = 0;
    int finished = 0;
};

// The worker's slots capture the fixture and write to `received`, which needs no lock: they run on
// the GUI thread, while deliver_queued() pumps events.
class BreakdownWorkersTest : public ::testing::Test {
protected:
    void SetUp() override {
        cfg.translate_engine = "custom";
        cfg.custom_llm_base_url = server.base_url() + "/v1";
        cfg.custom_llm_model = "test-model";
    }

    // Connects `worker` to `received` the way a panel does: queued, to an
    // object of the GUI thread.
    template <class Worker>
    void listen(Worker* worker) {
        // With `context` as receiver the connection type is picked at emission. A signal emitted
        // on the worker's thread is therefore posted to the GUI thread instead of running the
        // lambda at once.
        QObject::connect(worker, &Worker::done, &context, [this](const QString& s) { received.done << s; });
        QObject::connect(worker, &Worker::failed, &context, [this](const QString& s) { received.failed << s; });
        QObject::connect(worker, &QThread::finished, &context, [this] { ++received.finished; });
    }

    // The chat endpoint holds its answer until `release()` is called.
    void hold_chat_answers() {
        server.route("POST", "/v1/chat/completions", [this](const FakeRequest&) {
            // Blocks the request's handler; one released permit lets exactly one answer through.
            gate->acquire();
            return FakeResponse::json(chat_reply("late answer"));
        });
    }
    void wait_for_requests(int n) {
        // Polls for up to 1000 × 5 ms, about 5 seconds. A failed ASSERT here returns from this
        // helper only, so the calling test still carries on.
        for (int i = 0; i < 1000 && server.request_count() < n; ++i) QThread::msleep(5);
        ASSERT_EQ(server.request_count(), n);
    }

    FakeHttpServer server;
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>();
    Config cfg;
    QObject context;
    Received received;
};

TEST_F(BreakdownWorkersTest, TextWorkersReportTheAnswerOrTheErrorTextUnprefixed) {
    server.route("POST", "/v1/chat/completions", [](const FakeRequest& r) {
        const Json body = Json::parse(r.body.toStdString());
        // A leading system message tells the explanation request from the translation request,
        // which lets one route serve both.
        const bool grammar = body["messages"][0]["role"] == "system";
        // The padding and the newline are deliberate: the expected text lacks them, so the case
        // also proves that the answer is trimmed.
        return FakeResponse::json(chat_reply(grammar ? "  **ね** asks for agreement.\n" : "It's a cat, isn't it?"));
    });
    Config no_deepl_key;
    Config no_endpoint;
    no_endpoint.translate_engine = "custom";

    const struct {
        const char* name;
        bool grammar;
        Config config;
        QString done;
        QString failed;
    } cases[] = {
        {"translation", false, cfg, "It's a cat, isn't it?", ""},
        {"explanation", true, cfg, "**ね** asks for agreement.", ""},
        {"missing key", false, no_deepl_key, "", "No DeepL API key configured. Add one in Settings."},
        {"grammar without endpoint", true, no_endpoint, "",
         "Custom LLM engine isn't configured. Add a base URL and model in Settings."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        received = {};
        std::unique_ptr<QThread> worker;
        // The two branches stay separate because listen() needs the concrete type for its `done`
        // and `failed` signals; afterwards a plain QThread pointer is enough.
        if (c.grammar) {
            auto* w = new GrammarExplainWorker("猫ですね", c.config);
            listen(w);
            worker.reset(w);
        } else {
            auto* w = new TranslateWorker("猫ですね", c.config);
            listen(w);
            worker.reset(w);
        }
        worker->start();
        // Joining comes first: once the thread has ended, all its signals are in the queue, and
        // the unique_ptr may destroy the QThread.
        ASSERT_TRUE(sorvane::testing::joined(*worker));
        deliver_queued();
        // An empty expectation means no signal at all, so even a `done` carrying an empty string
        // would fail the check.
        EXPECT_EQ(received.done, c.done.isEmpty() ? QStringList() : QStringList{c.done});
        EXPECT_EQ(received.failed, c.failed.isEmpty() ? QStringList() : QStringList{c.failed});
    }
}

TEST_F(BreakdownWorkersTest, AnkiWorkerReportsEveryFailure) {
    const QString base = server.base_url();
    services::detail::set_anki_connect_url(QUrl(base));
    cfg.anki_fields.word = "Front";
    cfg.anki_fields.meaning = "Back";
    AnkiNote note;
    note.word = "猫";
    note.meaning = "cat";

    const struct {
        const char* name;
        QByteArray add_reply;
        int done;
        QString failed;
    } cases[] = {
        {"added", R"({"result": 1712345678901, "error": null})", 1, ""},
        {"refused", R"({"result": null, "error": "cannot create note because it is a duplicate"})", 0,
         "cannot create note because it is a duplicate"},
        {"malformed reply", R"({"result": "not an id", "error": null})", 0,
         "AnkiConnect's answer to addNote holds no note id."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        server.route("POST", "/", [&c](const FakeRequest& r) {
            const Json body = Json::parse(r.body.toStdString());
            // Other actions get a null result without an error, so the outcome of a case hangs on
            // its addNote reply.
            if (body["action"] == "addNote") return FakeResponse::json(c.add_reply);
            return FakeResponse::json(R"({"result": null, "error": null})");
        });
        AnkiAddWorker worker(cfg, note);
        // QSignalSpy records directly on the emitting thread, so the results can be read after the
        // join without pumping events.
        QSignalSpy done(&worker, &AnkiAddWorker::done);
        QSignalSpy failed(&worker, &AnkiAddWorker::failed);
        worker.start();
        ASSERT_TRUE(sorvane::testing::joined(worker));
        EXPECT_EQ(done.size(), c.done);
        if (c.done) {
            EXPECT_TRUE(done.front().isEmpty());  // no note id
            // Expects addNote to be the last request sent; clear_requests() at the top of the loop
            // keeps earlier cases out of the list.
            const Json add = Json::parse(server.requests().back().body.toStdString());
            EXPECT_EQ(add["params"]["note"]["fields"]["Front"], "猫");
        }
        QStringList messages;
        for (const auto& args : failed) messages << args.front().toString();
        EXPECT_EQ(messages, c.failed.isEmpty() ? QStringList() : QStringList{c.failed});
    }
    // The unexpected failure is also logged.
    QFile log(sorvane::core::error_log_path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("holds no note id"));
}

TEST_F(BreakdownWorkersTest, StoppingNothingOrAFinishedWorkerLeavesItAlone) {
    stop_worker(nullptr);

    server.route("POST", "/v1/chat/completions", FakeResponse::json(chat_reply("done already")));
    TranslateWorker worker("猫", cfg);
    listen(&worker);
    worker.start();
    ASSERT_TRUE(sorvane::testing::joined(worker));

    // The `done` signal is still queued here, since no events have been processed since the join.
    // Its later delivery shows that stop_worker() kept the connections of a finished worker.
    stop_worker(&worker);
    EXPECT_EQ(sorvane::core::parked_thread_count(), 0);
    deliver_queued();
    EXPECT_EQ(received.done, QStringList{"done already"});
}

TEST_F(BreakdownWorkersTest, WorkerThatEndsWithinTheWaitIsDelivered) {
    hold_chat_answers();
    TranslateWorker worker("猫", cfg);
    listen(&worker);
    worker.start();
    wait_for_requests(1);

    // stop_worker() blocks the test thread, so the answer has to be released from another one. The
    // 100 ms pause makes it arrive while that wait is under way. The lambda holds its own
    // reference to the semaphore.
    std::thread releaser([gate = gate] {
        QThread::msleep(100);
        gate->release();
    });
    stop_worker(&worker);
    releaser.join();

    EXPECT_TRUE(worker.isFinished());
    EXPECT_EQ(sorvane::core::parked_thread_count(), 0);
    deliver_queued();
    EXPECT_EQ(received.done, QStringList{"late answer"});
}

TEST_F(BreakdownWorkersTest, WorkerStillRunningIsCutOffAndParkedUntilItEnds) {
    // Both answers come long after the two waits of 400 ms.
    FakeResponse late = FakeResponse::json(chat_reply("late answer"));
    // The stops run one after the other and take about 2 × 400 = 800 ms, which leaves some 1200 ms
    // in which both workers are still busy when checked.
    late.delay_ms = 2000;
    server.route("POST", "/v1/chat/completions", late);
    const QString jpod_path = "/audio.php";
    FakeResponse late_audio = FakeResponse::text("RECORDING");
    late_audio.delay_ms = 2000;
    server.route("GET", jpod_path, late_audio);
    services::detail::Jpod101Endpoint endpoint;
    endpoint.url = QUrl(server.base_url() + jpod_path);
    services::detail::set_jpod101_endpoint(endpoint);

    // A text worker has no audio_ready, a pronunciation worker no done: both
    // are passed over.
    auto* text = new TranslateWorker("猫", cfg);
    listen(text);
    auto* audio = new PronunciationWorker("猫", "ねこ", cfg);
    // listen() would not compile for this type, which has no `done` signal, so the connections are
    // made by hand.
    QObject::connect(audio, &PronunciationWorker::audio_ready, &context, [this] { ++received.audio; });
    QObject::connect(audio, &PronunciationWorker::failed, &context,
                     [this](const QString& s) { received.failed << s; });
    QObject::connect(audio, &QThread::finished, &context, [this] { ++received.finished; });
    // A QPointer turns null when its object is destroyed, so the deletion can be observed without
    // touching a dangling pointer.
    const QPointer<QThread> text_watch(text);
    const QPointer<QThread> audio_watch(audio);
    text->start();
    audio->start();
    wait_for_requests(2);

    stop_worker(text);
    stop_worker(audio);
    EXPECT_EQ(sorvane::core::parked_thread_count(), 2);
    EXPECT_TRUE(text_watch && text_watch->isRunning());
    EXPECT_TRUE(audio_watch && audio_watch->isRunning());

    ASSERT_TRUE(sorvane::core::wait_for_parked_threads(10000));
    // The ended threads are deleted through the event queue, so waiting for them is not enough;
    // events are pumped until both pointers are null or 100 rounds have passed.
    for (int i = 0; i < 100 && (text_watch || audio_watch); ++i) deliver_queued();

    EXPECT_FALSE(text_watch);
    EXPECT_FALSE(audio_watch);
    EXPECT_EQ(sorvane::core::parked_thread_count(), 0);
    // The answers did arrive, after the stop, yet no result or error may reach the GUI thread any
    // more.
    EXPECT_TRUE(received.done.isEmpty());
    EXPECT_TRUE(received.failed.isEmpty());
    EXPECT_EQ(received.audio, 0);
    EXPECT_EQ(received.finished, 2);  // finished itself stays connected
}

}  // namespace
