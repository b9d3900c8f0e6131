/*
 * Tests speech synthesis in three layers. The first tests install a fake speech client and use its
 * list of calls to tell a cached clip from a new synthesis. The next ones run the WebSocket client
 * against a local server with scripted frames, on its own and once through synthesize. The last
 * ones hand MP3 data and plain garbage to Player and wait for its signals. The speech client and
 * the clip cache are shared by the whole process, so tests have to set them up and put the client
 * back.
 */
#include "services/tts.h"

#include "core/file_error.h"
#include "services/speech_client.h"
#include "support/test_helpers.h"
#include "support/fake_speech_client.h"
#include "support/fake_websocket_server.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>

#include <memory>

namespace svc = sorvane::services;
namespace detail = sorvane::services::detail;
using sorvane::services::SpeechChunk;
using sorvane::services::TtsError;
using sorvane::testing::FakeSpeechClient;
using sorvane::testing::FakeWebSocketServer;
using sorvane::testing::FakeWsMessage;
using sorvane::testing::FakeWsReply;

namespace {

const QString kNanami = "ja-JP-NanamiNeural";
const QString kKeita = "ja-JP-KeitaNeural";


using sorvane::testing::read_file;
using sorvane::testing::write_file;

// Installs a fresh fake client and an empty cache for each test, so call counts start at zero.
// TearDown removes the client again, because the module would otherwise keep it for the tests that
// follow.
class TtsTest : public ::testing::Test {
protected:
    void SetUp() override {
        detail::reset_synthesis_cache();
        svc::set_speech_client(client);
    }
    void TearDown() override { svc::set_speech_client(nullptr); }

    // Shared with the module, so a test can still change the script or read the calls after the
    // client has been installed.
    std::shared_ptr<FakeSpeechClient> client = std::make_shared<FakeSpeechClient>();
    QTemporaryDir dir;
};

TEST_F(TtsTest, VoiceTableIsHandedOutAsACopy) {
    QList<svc::Voice> voices = svc::list_voices();
    const QList<svc::Voice> expected{{kNanami, "Nanami", "Female"}, {kKeita, "Keita", "Male"}};
    EXPECT_EQ(voices, expected);
    // Changes the caller's list; the second call must still return both voices.
    voices.removeFirst();
    EXPECT_EQ(svc::list_voices(), expected);
    EXPECT_TRUE(svc::is_available());
}

// A voice id has to match exactly. A different case or a leading blank is not corrected but falls
// back to Nanami, as do an unknown, an empty and a missing id.
TEST_F(TtsTest, VoiceResolution) {
    const struct {
        std::optional<QString> given;
        QString resolved;
    } cases[] = {
        {std::nullopt, kNanami},          {QString(""), kNanami},           {kKeita, kKeita},
        {kNanami, kNanami},               {QString("ja-jp-keitaneural"), kNanami},
        {QString(" ja-JP-KeitaNeural"), kNanami}, {QString("en-US-AriaNeural"), kNanami},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::resolve_voice_id(c.given), c.resolved) << c.given.value_or("<none>").toStdString();
}

// All three ways in, the direct call, the file and the worker, must stop at blank text before the
// speech client is asked. The ideographic space U+3000 counts as blank, and the worker has its own
// wording.
TEST_F(TtsTest, BlankTextNeverReachesTheStream) {
    const QString path = dir.filePath("blank.mp3");
    for (const QString& text : QStringList{"", "   ", QStringLiteral(u"\u3000\u3000"), "\t\n "}) {
        EXPECT_EQ(sorvane::testing::error_message_of<TtsError>([&] { svc::synthesize(text); }), "Nothing to synthesize.");
        EXPECT_EQ(sorvane::testing::error_message_of<TtsError>([&] { svc::synthesize_to_file(text, path); }), "Nothing to synthesize.");

        svc::SpeakWorker worker(text);
        QSignalSpy failed(&worker, &svc::SpeakWorker::failed);
        QSignalSpy ready(&worker, &svc::SpeakWorker::audio_ready);
        worker.start();
        ASSERT_TRUE(sorvane::testing::joined(worker));
        // Signals from the worker's thread may still be queued for this one. Handling the pending
        // events delivers them before the counts are read.
        QCoreApplication::processEvents();
        ASSERT_EQ(failed.count(), 1);
        EXPECT_EQ(failed.at(0).at(0).toString(), "Nothing to speak.");
        EXPECT_EQ(ready.count(), 0);
    }
    // The file variant must fail before it creates its target.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(client->calls().isEmpty());
}

TEST_F(TtsTest, CacheKeyIsTrimmedTextAndVoiceAsGiven) {
    // The blanks on both sides, one of them U+3000, are removed before the key is formed, so the
    // next call finds this clip and the client is asked once.
    const QByteArray first = svc::synthesize(QStringLiteral(u" 語\u3000"));
    EXPECT_EQ(svc::synthesize("語"), first);
    EXPECT_EQ(first, FakeSpeechClient::audio_for("語", kNanami));
    EXPECT_EQ(client->calls().size(), 1);

    // None and the default id are spoken alike but cached apart.
    svc::synthesize("語", kNanami);
    svc::synthesize("語", kKeita);
    // The client sees trimmed text and resolved voices. The first two entries look alike: one came
    // from the call without a voice, the other from the explicit default id.
    const QList<QPair<QString, QString>> expected{{"語", kNanami}, {"語", kNanami}, {"語", kKeita}};
    EXPECT_EQ(client->calls(), expected);
}

// Which error a stored cause holds.
template <class E>
bool holds(std::exception_ptr cause) {
    try {
        // The type of a stored exception can be examined only by throwing it again. The pointer
        // must not be null here, so callers check that first.
        std::rethrow_exception(cause);
    } catch (const E&) {
        return true;
    } catch (...) {
    }
    return false;
}

TEST_F(TtsTest, StreamFailuresAreWrappedAndNotCached) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        QString message;
        bool (*is_cause)(std::exception_ptr);
    };
    // The text of the cause follows the colon. An empty text, or a thrown value that has none,
    // leaves the message ending there, but the cause is still kept with its type.
    const Case cases[] = {
        {"with text", [] { throw sorvane::Error("connection refused"); }, "Text-to-speech failed: connection refused",
         holds<sorvane::Error>},
        {"without text", [] { throw std::logic_error(""); }, "Text-to-speech failed: ", holds<std::logic_error>},
        {"not an exception class", [] { throw 42; }, "Text-to-speech failed: ", holds<int>},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rounds share one text, and the previous round ended by caching it.
        detail::reset_synthesis_cache();
        bool fail = true;
        // fail is captured by reference, so clearing it below turns the same script into a working
        // service.
        client->set_script([&](const QString& text, const QString& voice) -> QList<SpeechChunk> {
            if (fail) c.raise();
            return {{"audio", FakeSpeechClient::audio_for(text, voice)}};
        });
        const int before = int(client->calls().size());
        try {
            svc::synthesize("猫");
            ADD_FAILURE() << "no error";
        } catch (const TtsError& e) {
            EXPECT_EQ(e.message(), c.message);
            // The null check has to come first, since holds() rethrows what it is given.
            EXPECT_TRUE(e.cause() && c.is_cause(e.cause()));
        }
        fail = false;
        EXPECT_EQ(svc::synthesize("猫"), FakeSpeechClient::audio_for("猫", kNanami));
        // The failed call is counted as well, and the second one had to reach the client because
        // the failure left nothing in the cache.
        EXPECT_EQ(client->calls().size(), before + 2);
    }
}

TEST_F(TtsTest, OnlyAudioChunksMakeTheClip) {
    client->set_script([](const QString&, const QString&) -> QList<SpeechChunk> {
        // Chunks of other types are skipped and the audio is joined in order of arrival, so "xx"
        // must not appear between "AB" and "CD".
        return {{"turn.start", "{}"}, {"audio", "AB"}, {"WordBoundary", "xx"}, {"audio", "CD"}};
    });
    EXPECT_EQ(svc::synthesize("犬"), "ABCD");

    client->set_script([](const QString&, const QString&) -> QList<SpeechChunk> {
        // An audio chunk without data is the same as no audio: it is an error and not an empty
        // clip.
        return {{"turn.start", "{}"}, {"WordBoundary", "xx"}, {"audio", ""}};
    });
    EXPECT_EQ(sorvane::testing::error_message_of<TtsError>([] { svc::synthesize("鳥"); }),
              "Text-to-speech returned no audio — check your internet connection.");
    // Nothing was cached for it.
    EXPECT_EQ(sorvane::testing::error_message_of<TtsError>([] { svc::synthesize("鳥"); }),
              "Text-to-speech returned no audio — check your internet connection.");
    // One call for the first text and two for the second, which had to be tried again.
    EXPECT_EQ(client->calls().size(), 3);
}

TEST_F(TtsTest, CacheDropsTheLeastRecentlyUsedEntry) {
    // Fills the cache exactly, with w0 as the oldest entry and w1 next to it.
    for (int i = 0; i < detail::SYNTHESIS_CACHE_SIZE; ++i) svc::synthesize(QString("w%1").arg(i));
    svc::synthesize("w0");  // hit: w0 becomes the most recent
    EXPECT_EQ(client->calls().size(), detail::SYNTHESIS_CACHE_SIZE);

    // The literal fits a cache size of 256, where w255 is the last text stored above. With a
    // larger size this would be a hit and nothing would be evicted.
    svc::synthesize("w256");  // evicts w1
    svc::synthesize("w0");
    EXPECT_EQ(client->calls().size(), detail::SYNTHESIS_CACHE_SIZE + 1);
    // Had to be synthesized again, which shows that w1 went and not w0, whose hit had made it
    // recent.
    svc::synthesize("w1");
    EXPECT_EQ(client->calls().size(), detail::SYNTHESIS_CACHE_SIZE + 2);
    EXPECT_EQ(client->calls().last().first, "w1");
}

TEST_F(TtsTest, FileIsWrittenOnlyAfterASuccessfulSynthesis) {
    const QString existing = dir.filePath("existing.mp3");
    const QString fresh = dir.filePath("fresh.mp3");
    write_file(existing, "old bytes");

    // The synthesis fails before the file is touched: an existing file keeps its bytes, and a new
    // one is not created.
    client->set_script([](const QString&, const QString&) -> QList<SpeechChunk> { throw sorvane::Error("offline"); });
    EXPECT_EQ(sorvane::testing::error_message_of<TtsError>([&] { svc::synthesize_to_file("雨", existing); }), "Text-to-speech failed: offline");
    EXPECT_EQ(sorvane::testing::error_message_of<TtsError>([&] { svc::synthesize_to_file("雨", fresh); }), "Text-to-speech failed: offline");
    EXPECT_EQ(read_file(existing), "old bytes");
    EXPECT_FALSE(QFile::exists(fresh));

    client->set_script(nullptr);
    svc::synthesize_to_file(" 雨 ", existing, kKeita);
    // The text with blanks and the trimmed one share a cache entry, so this compares the file with
    // the very clip that was written.
    EXPECT_EQ(read_file(existing), svc::synthesize("雨", kKeita));

    // A write failure is a file error, and the synthesis stays cached.
    const int calls = int(client->calls().size());
    // The parent folder does not exist. The error has to be a FileError, so callers can tell a
    // disk problem from a speech problem.
    EXPECT_THROW(svc::synthesize_to_file("雪", dir.filePath("missing/folder/x.mp3")), sorvane::core::FileError);
    svc::synthesize("雪");
    // One call for both lines: the clip was cached before the write failed, so another try costs
    // no new synthesis.
    EXPECT_EQ(client->calls().size(), calls + 1);
}

TEST_F(TtsTest, SpeakWorkerSharesTheCacheAndReportsFailures) {
    svc::SpeakWorker worker(" 空 ", kKeita);
    QSignalSpy ready(&worker, &svc::SpeakWorker::audio_ready);
    QSignalSpy failed(&worker, &svc::SpeakWorker::failed);
    worker.start();
    ASSERT_TRUE(sorvane::testing::joined(worker));
    QCoreApplication::processEvents();
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.at(0).at(0).toByteArray(), FakeSpeechClient::audio_for("空", kKeita));
    EXPECT_EQ(failed.count(), 0);
    // The worker has already stored this clip under the trimmed text, so the client's count stays
    // at 1.
    svc::synthesize("空", kKeita);
    EXPECT_EQ(client->calls().size(), 1);

    client->set_script([](const QString&, const QString&) -> QList<SpeechChunk> { throw sorvane::Error("reset"); });
    // A new text, since a cached one would succeed without running the failing script.
    svc::SpeakWorker broken("海");
    QSignalSpy broken_failed(&broken, &svc::SpeakWorker::failed);
    QSignalSpy broken_ready(&broken, &svc::SpeakWorker::audio_ready);
    broken.start();
    ASSERT_TRUE(sorvane::testing::joined(broken));
    QCoreApplication::processEvents();
    ASSERT_EQ(broken_failed.count(), 1);
    EXPECT_EQ(broken_failed.at(0).at(0).toString(), "Text-to-speech failed: reset");
    EXPECT_EQ(broken_ready.count(), 0);
}

// is_available() stays true without a client; the lack of one shows up only when something is
// synthesized.
TEST_F(TtsTest, WithoutAServiceSynthesisFailsPlainly) {
    svc::set_speech_client(nullptr);
    EXPECT_TRUE(svc::is_available());
    EXPECT_EQ(sorvane::testing::error_message_of<TtsError>([] { svc::synthesize("本"); }),
              "Speech synthesis (online voices) is not included in this build.");
}

// ---- the WebSocket client against a local service ----

QByteArray audio_frame(const QByteArray& path, const QByteArray& data) {
    const QByteArray head = "X-RequestId:1\r\nContent-Type:audio/mpeg\r\nPath:" + path + "\r\n";
    QByteArray out;
    // A binary message starts with the header length in two bytes, high byte first, followed by
    // the header and the data. For the path "audio" the header has 52 bytes, so the prefix is 0x00
    // 0x34.
    out += char(head.size() >> 8);
    out += char(head.size() & 0xff);
    return out + head + data;
}

// Text messages carry no length; a blank line separates their header from the body.
QByteArray text_frame(const QByteArray& path, const QByteArray& body = "{}") {
    return "X-RequestId:1\r\nContent-Type:application/json; charset=utf-8\r\nPath:" + path + "\r\n\r\n" + body;
}

// The client sends its configuration first and the SSML second. Scripts use this to stay silent on
// the first message and answer the second.
bool is_ssml(const FakeWsMessage& m) { return !m.binary && m.data.contains("Path:ssml"); }

// A well-behaved service: after the SSML request, a turn with two audio
// frames and word-boundary metadata.
QList<FakeWsReply> good_turn(const FakeWsMessage& m) {
    if (!is_ssml(m)) return {};
    return {FakeWsReply::text(text_frame("turn.start")),
            FakeWsReply::binary(audio_frame("audio", "ID3-part1")),
            FakeWsReply::text(text_frame("audio.metadata", R"({"Metadata":[]})")),
            FakeWsReply::binary(audio_frame("audio", "")),  // end-of-audio marker
            FakeWsReply::binary(audio_frame("audio", "-part2")),
            FakeWsReply::text(text_frame("turn.end"))};
}


TEST(WebSocketSpeechClientTest, StreamsChunksUntilTheTurnEnds) {
    FakeWebSocketServer server;
    server.set_handler(good_turn);
    // The address already has a query, so the client must add its own item and not replace what is
    // there.
    svc::WebSocketSpeechClient client(QUrl(server.url() + "/tts/v1?Token=abc"), 5.0);

    QList<SpeechChunk> chunks;
    client.stream("a<b & \"c\"", kKeita, [&](const SpeechChunk& c) { chunks.append(c); });

    QStringList types;
    for (const auto& c : chunks) types << c.type;
    // Four chunks from six frames: the empty audio frame is not passed on, and turn.end just ends
    // the stream.
    EXPECT_EQ(types, QStringList({"turn.start", "audio", "audio.metadata", "audio"}));
    EXPECT_EQ(chunks[1].data, "ID3-part1");
    EXPECT_EQ(chunks[3].data, "-part2");

    const QList<QUrl> urls = server.connection_urls();
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls[0].path(), "/tts/v1");
    const QUrlQuery query(urls[0]);
    EXPECT_EQ(query.queryItemValue("Token"), "abc");
    // The client generates an id of 32 lower-case hex digits for the connection. Its value is not
    // fixed, so the test checks the form.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(query.queryItemValue("ConnectionId")).hasMatch());

    const QList<FakeWsMessage> sent = server.messages();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(sent[0].data.contains("Path:speech.config\r\n\r\n"));
    EXPECT_TRUE(sent[0].data.contains("audio-24khz-48kbitrate-mono-mp3"));
    // The text goes into XML, so "<", "&" and the quotes must be escaped, or they would be read as
    // markup.
    EXPECT_TRUE(sent[1].data.contains("<voice name=\"ja-JP-KeitaNeural\">a&lt;b &amp; &quot;c&quot;</voice>"))
        << sent[1].data.toStdString();
}

TEST(WebSocketSpeechClientTest, SynthesisThroughTheServiceJoinsTheAudio) {
    FakeWebSocketServer server;
    server.set_handler(good_turn);
    // There is no fixture here, so the cache is emptied by hand, and the client is removed again
    // after the call.
    detail::reset_synthesis_cache();
    svc::set_speech_client(std::make_shared<svc::WebSocketSpeechClient>(QUrl(server.url()), 5.0));
    EXPECT_EQ(svc::synthesize("こんにちは"), "ID3-part1-part2");
    svc::set_speech_client(nullptr);
    EXPECT_TRUE(server.messages().last().data.contains("ja-JP-NanamiNeural\">こんにちは<"));
}

// However a stream breaks off, stream() has to throw with a message that is not empty. Audio that
// was already passed on does not make it a success.
TEST(WebSocketSpeechClientTest, BrokenStreamsFail) {
    struct Case {
        const char* name;
        std::function<QList<FakeWsReply>(const FakeWsMessage&)> service;
        QString error_part;
    };
    const Case cases[] = {
        {"closed before the turn ends",
         [](const FakeWsMessage& m) {
             // Both branches name the list type, because a bare pair of braces cannot be an
             // operand of the conditional operator.
             return is_ssml(m) ? QList<FakeWsReply>{FakeWsReply::binary(audio_frame("audio", "x")), FakeWsReply::close()}
                               : QList<FakeWsReply>{};
         },
         "closed the connection before the audio was complete"},
        {"connection dropped",
         [](const FakeWsMessage& m) {
             // The wording for a dropped connection is left open: the empty error_part matches any
             // text, so this case checks just that there is a message.
             return is_ssml(m) ? QList<FakeWsReply>{FakeWsReply::abort()} : QList<FakeWsReply>{};
         },
         ""},
        {"frame shorter than its length prefix",
         [](const FakeWsMessage& m) {
             // One byte, where the length prefix alone needs two.
             return is_ssml(m) ? QList<FakeWsReply>{FakeWsReply::binary("\x01")} : QList<FakeWsReply>{};
         },
         "malformed audio message"},
        {"header length past the end",
         [](const FakeWsMessage& m) {
             // The size is given because the data begins with a zero byte, which would otherwise
             // end the string. The prefix announces 0x40 = 64 header bytes, but just 10 follow.
             return is_ssml(m) ? QList<FakeWsReply>{FakeWsReply::binary(QByteArray("\x00\x40Path:audio", 12))}
                               : QList<FakeWsReply>{};
         },
         "malformed audio message"},
        {"stalled", [](const FakeWsMessage&) { return QList<FakeWsReply>{}; }, "no answer from the service within 0.3 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWebSocketServer server;
        server.set_handler(c.service);
        // The limit of 0.3 seconds appears in the message expected for the stalled service, so the
        // two must be changed together.
        svc::WebSocketSpeechClient client(QUrl(server.url()), 0.3);
        QByteArray audio;
        try {
            client.stream("猫", kNanami, [&](const SpeechChunk& ch) { audio += ch.data; });
            ADD_FAILURE() << "no error";
        } catch (const sorvane::Error& e) {
            EXPECT_FALSE(e.message().isEmpty());
            EXPECT_TRUE(e.message().contains(c.error_part)) << e.message().toStdString();
        }
    }

    // Nothing listens on this port, so the failure comes from connecting and not from a stream
    // that has begun.
    svc::WebSocketSpeechClient refused(QUrl(QString("ws://127.0.0.1:%1").arg(sorvane::testing::closed_local_port())), 2.0);
    EXPECT_THROW(refused.stream("猫", kNanami, [](const SpeechChunk&) {}), sorvane::Error);
}

// ---- playback ----

// About half a second of silence: MPEG-1 layer III frames, 128 kbit/s,
// 44.1 kHz, mono, whose zeroed side information decodes to silence.
QByteArray silent_mp3() {
    // A frame at this rate has 144 * 128000 / 44100 = 417.9 bytes, cut to 417 without padding.
    // Each holds 1152 samples, so 20 frames last 23040 / 44100 = 0.52 seconds.
    QByteArray frame(417, '\0');
    frame[0] = char(0xFF);
    frame[1] = char(0xFB);
    frame[2] = char(0x90);
    frame[3] = char(0xC4);
    return frame.repeated(20);
}

TEST(PlayerTest, BytesThatAreNotMp3Fail) {
    svc::Player player;
    QSignalSpy failed(&player, &svc::Player::failed);
    QSignalSpy finished(&player, &svc::Player::finished);
    for (const QByteArray& bytes : {QByteArray("definitely not an mp3 file ").repeated(40), QByteArray()}) {
        // Makes at(0) refer to this round's failure and not to the one before.
        failed.clear();
        player.play(bytes);
        // wait() counts signals that arrive while it runs the event loop. The player must
        // therefore report after play() has returned, for empty data too.
        ASSERT_TRUE(failed.wait(10000)) << "no failure for " << bytes.size() << " bytes";
        EXPECT_FALSE(failed.at(0).at(0).toString().isEmpty());
    }
    // Gives a late finished() the chance to arrive, since a clip that failed must not also count
    // as played.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0);
}

// Without an audio output the backend plays into a null sink, so a clip
// still ends with finished() and a speaker button never stays pressed.
TEST(PlayerTest, ShortClipPlaysToItsEndEachTime) {
    svc::Player player;
    QSignalSpy failed(&player, &svc::Player::failed);
    QSignalSpy finished(&player, &svc::Player::finished);

    // Starts with a failure on purpose: the same player must still be able to play a good clip
    // afterwards.
    player.play("garbage");
    ASSERT_TRUE(failed.wait(10000));
    for (int round = 1; round <= 2; ++round) {
        player.play(silent_mp3());
        ASSERT_TRUE(finished.wait(10000)) << "round " << round;
        // An exact count, so a clip that reported its end twice would be noticed, as would a
        // second round that reported nothing.
        EXPECT_EQ(finished.count(), round);
    }

    // A new clip cuts the one playing short: one finished() for the two.
    player.play(silent_mp3());
    // Called before the event loop runs again, so the first clip has had no chance to end by
    // itself.
    player.play(silent_mp3());
    ASSERT_TRUE(finished.wait(10000));
    // Longer than the clip of about half a second, so an extra finished() from the replaced clip
    // would have arrived by now. The total of 3 is the two rounds above plus one.
    QTest::qWait(1000);
    EXPECT_EQ(finished.count(), 3);
    // The single failure is the garbage at the start; cutting a clip short is not reported as one.
    EXPECT_EQ(failed.count(), 1);
}

}  // namespace
