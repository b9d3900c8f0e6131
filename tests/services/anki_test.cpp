/*
 * Runs the Anki client against a local fake HTTP server and checks both the requests it sends and
 * what it makes of the replies. The fixture points the client at that server and answers each
 * action from a table, so a test changes one entry, calls the client, then reads the recorded
 * requests back. The watcher tests add a scripted sequence of version replies and compare the
 * signals that come out. The note tests follow a note through audio, deck creation and the final
 * addNote, including which failures stop it. The address and the speech client are set outside the
 * fixture object, so they are set before each test and cleared after it.
 */
#include "services/anki.h"

#include "core/errorlog.h"
#include "services/http_client.h"
#include "services/tts.h"
#include "support/test_helpers.h"
#include "support/fake_http_server.h"
#include "support/hostile_replies.h"
#include "support/fake_speech_client.h"
#include "support/qt_printers.h"

#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>

namespace svc = sorvane::services;
namespace detail = sorvane::services::detail;
using sorvane::core::Config;
using sorvane::core::Json;
using sorvane::services::AnkiError;
using sorvane::testing::FakeHttpServer;
using sorvane::testing::FakeRequest;
using sorvane::testing::FakeResponse;
using sorvane::testing::FakeSpeechClient;

namespace {

const QString kUnreachable = "Couldn't reach AnkiConnect. Is Anki running with the AnkiConnect add-on installed?";
const QString kNoFields = "No Anki fields are mapped for this note type — set them in Settings > Anki.";
// Larger than the 32-bit maximum of 2147483647, so an id narrowed to int anywhere on the way back
// would fail the comparisons.
constexpr qint64 kNoteId = 1496198395707;

// Both keys are written even when null, because the client treats an object without "result" as
// not coming from AnkiConnect.
QByteArray reply(const Json& result, const Json& error = nullptr) {
    Json j = Json::object();
    j["result"] = result;
    j["error"] = error;
    return QByteArray::fromStdString(j.dump());
}



// AnkiConnect on 127.0.0.1: answers each action from a table that a test
// may change; unknown actions get AnkiConnect's own complaint.
class AnkiTest : public ::testing::Test {
protected:
    using Action = std::function<FakeResponse(const Json& params)>;

    // Gives every test a working AnkiConnect by default. The synthesis cache is emptied too: a
    // clip left by an earlier test could otherwise be reused, and the fake speech client would
    // record no call.
    void SetUp() override {
        detail::set_anki_connect_url(QUrl(server.base_url()));
        svc::set_speech_client(speech);
        svc::detail::reset_synthesis_cache();
        answer("version", [](const Json&) { return FakeResponse::json(reply(6)); });
        answer("createDeck", [](const Json&) { return FakeResponse::json(reply(1651445861967)); });
        answer("storeMediaFile", [](const Json& p) { return FakeResponse::json(reply(p["filename"])); });
        answer("addNote", [](const Json&) { return FakeResponse::json(reply(kNoteId)); });
        server.route("POST", "/", [this](const FakeRequest& r) {
            const Json body = Json::parse(r.body.toStdString());
            Action action;
            {
                // The lock covers only the lookup. The function is copied out and called after the
                // lock is released, so a slow answer does not block answer(), and replacing the
                // entry meanwhile cannot touch the one running.
                QMutexLocker lock(&mutex);
                auto it = table.find(body["action"].get<std::string>());
                if (it != table.end()) action = it->second;
            }
            return action ? action(body["params"]) : FakeResponse::json(reply(nullptr, "unsupported action"));
        });
    }
    void TearDown() override {
        detail::set_anki_connect_url(QUrl());
        svc::set_speech_client(nullptr);
    }

    // Replaces an existing entry, which is how a test overrides a default from SetUp. It takes
    // effect with the next request, since the route looks the action up each time.
    void answer(const std::string& action, Action fn) {
        QMutexLocker lock(&mutex);
        table[action] = std::move(fn);
    }

    // Each request's body as JSON, in order.
    QList<Json> bodies() const {
        QList<Json> out;
        for (const FakeRequest& r : server.requests()) out << Json::parse(r.body.toStdString());
        return out;
    }
    QStringList actions() const {
        QStringList out;
        for (const Json& b : bodies()) out << QString::fromStdString(b["action"].get<std::string>());
        return out;
    }
    // Keeps overwriting until the list ends, so the newest matching request wins. If the action
    // was never sent, the result is a default Json rather than an error.
    Json last(const QString& action) const {
        Json found;
        for (const Json& b : bodies())
            if (b["action"] == action.toStdString()) found = b;
        return found;
    }

    FakeHttpServer server;
    std::shared_ptr<FakeSpeechClient> speech = std::make_shared<FakeSpeechClient>();
    QMutex mutex;
    std::map<std::string, Action> table;
};

TEST_F(AnkiTest, RequestsHaveAnkiConnectsShape) {
    answer("deckNames", [](const Json&) { return FakeResponse::json(reply(Json::array({"Default", "日本語"}))); });
    // Answers with fields only for the right model name, so a lost or misspelt parameter shows up
    // as an error.
    answer("modelFieldNames", [](const Json& p) {
        return p["modelName"] == "Japanese" ? FakeResponse::json(reply(Json::array({"Expression", "Meaning", "Audio"})))
                                            : FakeResponse::json(reply(nullptr, "model was not found"));
    });

    EXPECT_TRUE(svc::is_anki_available());
    EXPECT_EQ(svc::list_decks(), QStringList({"Default", "日本語"}));
    EXPECT_EQ(svc::list_fields("Japanese"), QStringList({"Expression", "Meaning", "Audio"}));

    const QList<FakeRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    // Compared as text, so the key order and the lack of spaces count as well. Requests are
    // numbered by the three calls above: 0 is version, 1 deckNames, 2 modelFieldNames.
    EXPECT_EQ(requests[0].body, R"({"action":"version","version":6,"params":{}})");
    EXPECT_EQ(requests[2].body, R"({"action":"modelFieldNames","version":6,"params":{"modelName":"Japanese"}})");
    EXPECT_EQ(requests[0].headers.value("content-type"), "application/json");
}

TEST_F(AnkiTest, RepliesAreReadWhateverTheStatus) {
    // AnkiConnect's error text passes through unchanged, also under an HTTP error status.
    answer("deckNames", [](const Json&) { return FakeResponse::json(reply(nullptr, "collection is not available"), 500); });
    EXPECT_EQ(sorvane::testing::error_message_of<AnkiError>([] { svc::list_decks(); }), "collection is not available");

    // A null result with a null error is a valid answer.
    answer("createDeck", [](const Json&) { return FakeResponse::json(R"({"result": null, "error": null})"); });
    EXPECT_TRUE(detail::anki_invoke("createDeck", 5.0, Json{{"deck", "x"}}).is_null());

    // Something that is not AnkiConnect is not an AnkiError: it passes on.
    for (const QByteArray& body : {QByteArray("<html>busy</html>"), QByteArray("[1, 2]"), QByteArray(R"({"error": null})")}) {
        // The three bodies fail in different ways: text that is not JSON, JSON that is not an
        // object, and an object with no "result". The last differs from the valid null answer
        // above only by the missing key.
        answer("version", [body](const Json&) { return FakeResponse::text(body); });
        // The inner catch tells the two kinds of error apart: an AnkiError is reported and goes no
        // further, while anything else travels on to EXPECT_THROW, which wants a sorvane::Error.
        EXPECT_THROW(
            {
                try {
                    svc::is_anki_available();
                } catch (const AnkiError&) {
                    ADD_FAILURE() << "an AnkiError for " << body.toStdString();
                }
            },
            sorvane::Error)
            << body.toStdString();
    }
}

// A nested reply takes the not-AnkiConnect path; one too big or too slow is
// the unreachable message. (Requests to AnkiConnect carry no key to echo.)
TEST_F(AnkiTest, HostileRepliesAreOrdinaryFailures) {
    using sorvane::testing::Hostile;
    sorvane::testing::ShortTimeLimits short_limits;
    for (const auto& h : sorvane::testing::kHostileReplies) {
        if (h.kind == Hostile::Echo) continue;
        SCOPED_TRACE(h.name);
        // kind is copied into the function because the table keeps it and calls it later, when the
        // request arrives.
        answer("deckNames", [kind = h.kind](const Json&) { return hostile_answer(kind, {}); });
        try {
            svc::list_decks();
            ADD_FAILURE() << "no error";
        } catch (const AnkiError& e) {
            // The two handlers split the cases between them: a nested reply must not arrive here,
            // and it is the only kind allowed in the handler below. The AnkiError handler stands
            // first so that the general one cannot take its cases.
            EXPECT_NE(h.kind, Hostile::Nested);
            EXPECT_EQ(e.message(), kUnreachable);
        } catch (const sorvane::Error& e) {
            EXPECT_EQ(h.kind, Hostile::Nested) << e.what();
        }
    }
    // Checked once after all the replies: the server must not have managed to send the bulk of its
    // filler, which shows that the client stopped reading early.
    EXPECT_LT(server.filler_sent(), sorvane::testing::kHugeSentBound);
}

TEST_F(AnkiTest, ClosedPortIsUnavailable) {
    detail::set_anki_connect_url(QUrl(QString("http://127.0.0.1:%1").arg(sorvane::testing::closed_local_port())));
    // The same refused connection has two outcomes: the availability question answers false, while
    // a call that needs data throws.
    EXPECT_FALSE(svc::is_anki_available());
    try {
        svc::list_decks();
        ADD_FAILURE() << "no error";
    } catch (const AnkiError& e) {
        EXPECT_EQ(e.message(), kUnreachable);
        // The friendly message must not lose the original failure. Rethrowing the stored cause
        // shows that it is there and is still the transport error.
        EXPECT_THROW(std::rethrow_exception(e.cause()), svc::HttpTransportError);
    }
}

// ---- the watcher ----

class AnkiWatcherTest : public AnkiTest {
protected:
    // Runs a watcher until `checks` version requests were answered, these
    // answered in turn from `script` ('y' AnkiConnect answers, 'n' the
    // connection drops, 'x' a page that is not AnkiConnect's), its last
    // entry repeated once it runs out.
    QList<bool> watch(const QByteArray& script, int checks, bool* still_running = nullptr) {
        // Starts from zero on each call, so one test can run several scripts. It is reset before
        // the new answer is installed because the count is also the position in the script.
        served = 0;
        answer("version", [this, script](const Json&) {
            const int i = served.fetch_add(1);
            FakeResponse r = FakeResponse::json(reply(6));
            // The index stops at the last entry: with "nnn" the fifth request has i = 4 and reads
            // entry 2. The script must not be empty, or the index would be -1. 'y' has no case and
            // keeps the normal reply.
            switch (script.at(std::min<int>(i, int(script.size()) - 1))) {
            case 'n': r.drop = true; break;
            case 'x': r = FakeResponse::text("<html>proxy error</html>", 502); break;
            }
            return r;
        });
        svc::AnkiStatusWatcher watcher(nullptr, std::chrono::milliseconds(10));
        QSignalSpy spy(&watcher, &svc::AnkiStatusWatcher::status_changed);
        watcher.start();
        // Waiting through qWait keeps this thread's events running. The loop gives up after about
        // ten seconds, so a watcher that stops polling ends in a failed comparison, not a hang.
        for (int waited = 0; served < checks && waited < 10000; waited += 10) QTest::qWait(10);
        // Read before stop(), so false means that the thread ended by itself.
        if (still_running) *still_running = watcher.isRunning();
        watcher.stop();
        // The thread has to be finished before the spy is read, as signals may still be recorded
        // until then.
        EXPECT_TRUE(sorvane::testing::joined(watcher));
        QCoreApplication::processEvents();
        QList<bool> emitted;
        for (const auto& args : spy) emitted << args.at(0).toBool();
        return emitted;
    }

    // Atomic because the request handler increments it while the test polls it.
    std::atomic<int> served{0};
};

TEST_F(AnkiWatcherTest, ReportsTheFirstResultAndEveryChange) {
    // Changes fall on requests 1, 4 and 7, and repeated results emit nothing. The count is one
    // more than the script because a request is counted before the watcher sees its reply; the
    // arrival of the eighth shows that the seventh has been dealt with.
    EXPECT_EQ(watch("yyynnny", 8), QList<bool>({true, false, true}));
    EXPECT_EQ(watch("nnn", 3), QList<bool>({false}));
}

TEST_F(AnkiWatcherTest, MalformedReplyCountsAsUnavailableAndPollingGoesOn) {
    bool running = false;
    // Requests 2 to 4 get the foreign page and give a single false, and request 5 brings true
    // back. The sixth request again ensures that the fifth reply was handled.
    EXPECT_EQ(watch("yxxxy", 6, &running), QList<bool>({true, false, true}));
    EXPECT_TRUE(running);
    // Logged once for the spell, not once per poll.
    QFile log(sorvane::core::error_log_path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_EQ(text.count("AnkiStatusWatcher"), 1) << text.toStdString();
}

TEST_F(AnkiWatcherTest, StopEndsTheLoopWithoutWaitingOutTheSleep) {
    svc::AnkiStatusWatcher watcher;  // the real five-second pause
    // Queued to this thread: a spy would record on the watcher's.
    QObject receiver;
    bool answered = false;
    QObject::connect(&watcher, &svc::AnkiStatusWatcher::status_changed, &receiver, [&] { answered = true; });
    watcher.start();
    // qWaitFor runs the event loop, without which the queued signal would never reach the receiver
    // and the flag would stay false.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, 20000));
    watcher.stop();
    // Well inside the pause a missed stop would sit out.
    EXPECT_TRUE(sorvane::testing::joined(watcher, std::chrono::seconds(4)));
    // Still one request: stop() came during the first pause, so no second poll was made.
    EXPECT_EQ(server.request_count(), 1);

    // A stop() given before start() must be remembered: the thread then ends promptly without
    // polling, and the request count stays at 1.
    svc::AnkiStatusWatcher never_started;
    never_started.stop();
    never_started.start();
    EXPECT_TRUE(sorvane::testing::joined(never_started, std::chrono::seconds(4)));
    EXPECT_EQ(server.request_count(), 1);
}

// ---- adding notes ----

Config mapped(std::function<void(sorvane::core::AnkiFieldMap&)> map) {
    // Only the roles set by the callback are mapped; the others keep the default of Config, which
    // the tests rely on meaning unmapped.
    Config cfg;
    cfg.anki_deck = "日本語::Mining";
    cfg.anki_note_type = "Japanese";
    map(cfg.anki_fields);
    return cfg;
}

// The word, reading, sentence and kana all differ, so a test can tell from the text alone which
// one was sent or spoken.
const svc::AnkiNote kNote{.word = "食べる",
                          .reading = "たべる",
                          .meaning = "to eat",
                          .sentence = "パンを食べる。",
                          .sentence_translation = "I eat bread.",
                          .pos = "Verb",
                          .sentence_reading = "パンを食べる[たべる]。",
                          .word_furigana = "食べる[たべる]",
                          .sentence_kana = "ぱん を たべる"};

TEST_F(AnkiTest, NoteWithOnlyTheWordMapped) {
    const Config cfg = mapped([](auto& m) { m.word = "Expression"; });
    EXPECT_EQ(svc::add_note(cfg, kNote), kNoteId);
    // The deck is created before the note that goes into it. No version request comes first when
    // fields are mapped.
    EXPECT_EQ(actions(), QStringList({"createDeck", "addNote"}));
    EXPECT_EQ(server.requests()[0].body, R"({"action":"createDeck","version":6,"params":{"deck":"日本語::Mining"}})");
    // Only the mapped role appears under "fields", although the note has text for all the others.
    EXPECT_EQ(server.requests()[1].body,
              R"({"action":"addNote","version":6,"params":{"note":{"deckName":"日本語::Mining","modelName":"Japanese",)"
              R"("fields":{"Expression":"食べる"},"options":{"allowDuplicate":false},"tags":["sorvane2"]}}})");
    EXPECT_TRUE(speech->calls().isEmpty());
}

TEST_F(AnkiTest, FieldsFollowTheMapping) {
    // word and meaning share a field: the later role wins, in the first place.
    const Config cfg = mapped([](auto& m) {
        m.word = "Front";
        m.pos = "Kind";
        m.meaning = "Front";
        m.notes = "Back";
    });
    svc::AnkiNote note = kNote;
    // A mapped role with no text is still sent, as "Kind":"", and not left out.
    note.pos = "";
    svc::add_note(cfg, note);
    // The dump is compared so that order counts: "Front" keeps the place the word gave it but
    // holds "to eat" from the meaning.
    EXPECT_EQ(last("addNote")["params"]["note"]["fields"].dump(),
              R"({"Front":"to eat","Kind":"","Back":"Added via sorvane"})");
}

TEST_F(AnkiTest, NothingMappedAddsNothingAndAnkiNotRunningComesFirst) {
    // Even an empty mapping first asks whether Anki runs. That is why the same call against a
    // closed port, at the end of this test, gives the unreachable message and not the one about
    // fields.
    EXPECT_EQ(sorvane::testing::error_message_of<AnkiError>([] { svc::add_note(Config(), kNote); }), kNoFields);
    // Only asked whether Anki runs.
    ASSERT_EQ(server.request_count(), 1);
    EXPECT_EQ(last("version")["action"], "version");
    EXPECT_TRUE(speech->calls().isEmpty());

    detail::set_anki_connect_url(QUrl(QString("http://127.0.0.1:%1").arg(sorvane::testing::closed_local_port())));
    EXPECT_EQ(sorvane::testing::error_message_of<AnkiError>([] { svc::add_note(Config(), kNote); }), kUnreachable);
}

TEST_F(AnkiTest, AudioRolesSpeakTheRightText) {
    struct Case {
        const char* name;
        svc::AnkiNote note;
        QStringList spoken;        // texts synthesised, in order
        bool word_tag, sentence_tag;  // whether each audio field holds a sound tag
    };
    auto with = [](std::function<void(svc::AnkiNote&)> change) {
        svc::AnkiNote n = kNote;
        change(n);
        return n;
    };
    // Word audio uses the reading, or the word if that is empty; sentence audio uses the kana, or
    // the sentence. Only an empty text falls back: kana of two spaces is not replaced by the full
    // sentence, and being blank it gives no clip.
    const Case cases[] = {
        {"reading and spaced kana", kNote, {"たべる", "ぱん を たべる"}, true, true},
        {"no reading, no kana", with([](auto& n) { n.reading = n.sentence_kana = ""; }), {"食べる", "パンを食べる。"}, true, true},
        {"kana of white space only", with([](auto& n) { n.sentence_kana = "  "; }), {"たべる"}, true, false},
        {"no kana and a blank sentence", with([](auto& n) { n.sentence_kana = ""; n.sentence = " "; }), {"たべる"}, true, false},
    };
    const Config cfg = mapped([](auto& m) {
        m.word = "Expression";
        m.word_audio = "Audio";
        m.sentence_audio = "SentenceAudio";
    });
    // Anchored at both ends, so the tag must be the whole field, with eight lowercase hex digits
    // in the name.
    const QRegularExpression tag("^\\[sound:(sorvane2_(word|sentence)_[0-9a-f]{8}\\.mp3)\\]$");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        // Several cases speak the same reading. Without this reset a later case could take the
        // clip from the cache and record no synthesis.
        svc::detail::reset_synthesis_cache();
        // The speech client's record is not cleared between cases, so the calls of this case are
        // those after this mark.
        const int before = int(speech->calls().size());
        svc::add_note(cfg, c.note);

        QStringList spoken;
        for (const auto& call : speech->calls().mid(before)) spoken << call.first;
        EXPECT_EQ(spoken, c.spoken);

        const Json fields = last("addNote")["params"]["note"]["fields"];
        const QString word_audio = QString::fromStdString(fields["Audio"].get<std::string>());
        const QString sentence_audio = QString::fromStdString(fields["SentenceAudio"].get<std::string>());
        EXPECT_EQ(tag.match(word_audio).hasMatch(), c.word_tag) << word_audio.toStdString();
        EXPECT_EQ(tag.match(sentence_audio).hasMatch(), c.sentence_tag) << sentence_audio.toStdString();
        // A failed match alone would also accept a broken tag. The field must be present and
        // exactly empty.
        if (!c.sentence_tag) {
            EXPECT_EQ(sentence_audio, "");
        }

        // Each uploaded clip is the synthesised bytes under the tag's name.
        for (const Json& b : bodies()) {
            if (b["action"] != "storeMediaFile") continue;
            const QString name = QString::fromStdString(b["params"]["filename"].get<std::string>());
            EXPECT_TRUE(word_audio.contains(name) || sentence_audio.contains(name));
            // The clip travels as base64 inside the JSON, so it is decoded before the start of the
            // fake client's bytes can be recognised.
            const QByteArray data = QByteArray::fromBase64(QByteArray::fromStdString(b["params"]["data"].get<std::string>()));
            EXPECT_TRUE(data.startsWith("ID3 mp3(")) << data.toStdString();
        }
    }
    const QStringList expected{"storeMediaFile", "createDeck", "addNote"};
    EXPECT_EQ(actions(), expected);  // the last case: word audio only
}

TEST_F(AnkiTest, AudioFailuresDoNotStopTheNote) {
    const Config cfg = mapped([](auto& m) {
        m.word = "Expression";
        m.word_audio = "Audio";
    });
    // Synthesis itself fails here. The note is still added, with its audio field left empty.
    speech->set_script([](const QString&, const QString&) -> QList<svc::SpeechChunk> { throw sorvane::Error("offline"); });
    EXPECT_EQ(svc::add_note(cfg, kNote), kNoteId);
    EXPECT_EQ(last("addNote")["params"]["note"]["fields"]["Audio"], "");

    // Removing the script lets synthesis succeed, so this time the failure comes from the upload.
    // The refused createDeck is passed over too, and addNote alone decides the outcome.
    speech->set_script(nullptr);
    server.clear_requests();
    answer("storeMediaFile", [](const Json&) { return FakeResponse::json(reply(nullptr, "media folder is read-only")); });
    answer("createDeck", [](const Json&) { return FakeResponse::json(reply(nullptr, "deck name is invalid")); });
    EXPECT_EQ(svc::add_note(cfg, kNote), kNoteId);
    EXPECT_EQ(actions(), QStringList({"storeMediaFile", "createDeck", "addNote"}));
    EXPECT_EQ(last("addNote")["params"]["note"]["fields"]["Audio"], "");
}

TEST_F(AnkiTest, RefusedNoteReachesTheCaller) {
    const Config cfg = mapped([](auto& m) {
        m.word = "Expression";
        m.word_audio = "Audio";
    });
    answer("addNote", [](const Json&) { return FakeResponse::json(reply(nullptr, "cannot create note because it is a duplicate")); });
    EXPECT_EQ(sorvane::testing::error_message_of<AnkiError>([&] { svc::add_note(cfg, kNote); }), "cannot create note because it is a duplicate");
    // The refusal comes from the last step, so the clip was already uploaded and the deck already
    // requested by then.
    EXPECT_EQ(actions(), QStringList({"storeMediaFile", "createDeck", "addNote"}));

    // Audio and deck failures are tolerated one by one, but with nothing listening at all the
    // caller must still get the unreachable error.
    detail::set_anki_connect_url(QUrl(QString("http://127.0.0.1:%1").arg(sorvane::testing::closed_local_port())));
    EXPECT_EQ(sorvane::testing::error_message_of<AnkiError>([&] { svc::add_note(cfg, kNote); }), kUnreachable);
}

}  // namespace
