/*
 * Tests how a word's pronunciation is found: from memory, then from a clip file on disk, then as a
 * recording over HTTP, and at last by speech synthesis. The fixture aims the code at a local fake
 * server and a fake synthesiser; tests call fetch_pronunciation and check the bytes returned, the
 * requests counted and the file left behind. The endpoint, the speech client and the in-memory
 * caches live outside the fixture, so it sets or clears them around a test. Clips are keyed by
 * word, reading, source, template and voice, so loops change the word or the source to keep one
 * case from answering the next.
 */
#include "services/voice_audio.h"

#include "services/speech_client.h"
#include "services/tts.h"
#include "support/test_helpers.h"
#include "support/fake_http_server.h"
#include "support/hostile_replies.h"
#include "support/fake_speech_client.h"
#include "support/qt_printers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

namespace svc = sorvane::services;
namespace detail = sorvane::services::detail;
using sorvane::core::Config;
using sorvane::services::TtsError;
using sorvane::testing::FakeHttpServer;
using sorvane::testing::FakeRequest;
using sorvane::testing::FakeResponse;
using sorvane::testing::FakeSpeechClient;

namespace {

// The voice expected while cfg.tts_voice_id is unset. Synthesis uses it, yet the voice field of
// the cache key stays empty then.
const QString kDefaultVoice = "ja-JP-NanamiNeural";
const QString kJpodPath = "/dictionary/japanese/audiomp3.php";

// The audio/mpeg type alone makes the body count as a recording, so even "CLIP" is played. A body
// that doesn't start as audio isn't written to disk, which is why tests that expect the recording
// in the file send one starting with "ID3".
FakeResponse mp3(const QByteArray& body, int status = 200) {
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.content_type = "audio/mpeg";
    return r;
}

using sorvane::testing::read_file;
using sorvane::testing::write_file;


// GoogleTest builds a new fixture object for each test, so the server, its routes and request
// count, the fake synthesiser and the Config start fresh. SetUp and TearDown deal with what sits
// behind free functions and would otherwise carry over.
class VoiceAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Several tests ask for 猫 with ねこ. A clip remembered from one of them would answer the
        // next without a request, and its counts would be wrong.
        detail::reset_synthesis_cache();
        detail::reset_pronunciation_memo();
        svc::set_speech_client(speech);
        aim_jpod101_at(server.base_url() + kJpodPath);
    }
    void TearDown() override {
        // The fakes end with the fixture, so the service must not go on holding this client or the
        // address of a server that is gone.
        svc::set_speech_client(nullptr);
        detail::set_jpod101_endpoint({});
    }

    static void aim_jpod101_at(const QString& url, const QByteArray& placeholder = "NO RECORDING") {
        detail::Jpod101Endpoint endpoint;
        endpoint.url = QUrl(url);
        endpoint.placeholder_sha256 =
            QString::fromLatin1(QCryptographicHash::hash(placeholder, QCryptographicHash::Sha256).toHex());
        detail::set_jpod101_endpoint(endpoint);
    }

    // Names what the synthesiser must have been given: the reading as a rule, and the word itself
    // only when the reading is empty.
    static QByteArray spoken(const QString& text, const QString& voice = kDefaultVoice) {
        return FakeSpeechClient::audio_for(text, voice);
    }

    // Reads cfg at the moment of the call, so set the source and the template first. The voice is
    // passed as nullopt, so a test that sets tts_voice_id has to call disk_cache_path itself.
    QString cache_path(const QString& word, const QString& reading) const {
        return detail::disk_cache_path(word, reading, cfg.tts_source, cfg.voice_audio_animecards_url, std::nullopt);
    }

    // A restart: memory forgotten, disk kept.
    static void restart() {
        detail::reset_pronunciation_memo();
        detail::reset_synthesis_cache();
    }

    FakeHttpServer server;
    // Shared with the service: the test keeps its own pointer so that it can change the script and
    // read calls() while the service uses the same object.
    std::shared_ptr<FakeSpeechClient> speech = std::make_shared<FakeSpeechClient>();
    Config cfg;
};

TEST_F(VoiceAudioTest, RecordingComesFromMemoryThenDiskAfterRestart) {
    server.route("GET", kJpodPath, mp3("ID3 RECORDING"));

    EXPECT_EQ(svc::fetch_pronunciation("食べる", "たべる", cfg), "ID3 RECORDING");
    // An ASSERT, since front() on an empty list is undefined: without a request the test has to
    // stop here.
    ASSERT_EQ(server.request_count(), 1);
    const FakeRequest first = server.requests().front();
    // Comparing whole lists checks the order too, and that no further parameter is sent.
    const QList<QPair<QString, QString>> query{{"kanji", "食べる"}, {"kana", "たべる"}};
    EXPECT_EQ(first.query.queryItems(QUrl::FullyDecoded), query);
    EXPECT_EQ(first.headers.value("user-agent"), QByteArray(detail::BROWSER_USER_AGENT));

    // The file name is the SHA-256 of word|reading|source|template|voice.
    const QString key_hash = QString::fromLatin1(
        QCryptographicHash::hash(QString("食べる|たべる|jpod101||").toUtf8(), QCryptographicHash::Sha256).toHex());
    const QString path = QDir(detail::disk_cache_dir()).filePath(key_hash + ".mp3");
    // An untouched Config means source jpod101, an empty template and no voice, which is why the
    // key above ends in two bars with nothing between or after them.
    EXPECT_EQ(cache_path("食べる", "たべる"), path);
    EXPECT_EQ(read_file(path), "ID3 RECORDING");

    // Memory serves it even once the file is gone.
    QFile::remove(path);
    EXPECT_EQ(svc::fetch_pronunciation("食べる", "たべる", cfg), "ID3 RECORDING");
    EXPECT_EQ(server.request_count(), 1);

    // These bytes differ from the server's, so the answer shows where it came from. They must
    // still start with "ID3", or the file would count as no audio and be fetched again.
    write_file(path, "ID3 FROM DISK");
    restart();
    EXPECT_EQ(svc::fetch_pronunciation("食べる", "たべる", cfg), "ID3 FROM DISK");
    EXPECT_EQ(server.request_count(), 1);
    EXPECT_TRUE(speech->calls().isEmpty());
}

TEST_F(VoiceAudioTest, EmptyCacheFileIsFetchedAgainAndRewritten) {
    server.route("GET", kJpodPath, mp3("ID3 RECORDING"));
    const QString path = cache_path("猫", "ねこ");
    // The file exists but holds nothing. Taken as a hit, it would keep the word silent for as long
    // as the file stayed there.
    write_file(path, "");

    EXPECT_EQ(svc::fetch_pronunciation("猫", "ねこ", cfg), "ID3 RECORDING");
    EXPECT_EQ(server.request_count(), 1);
    EXPECT_EQ(read_file(path), "ID3 RECORDING");
}

// Files an older build kept that are no audio are misses: deleted, fetched
// again and replaced; audio in any known container is served as it is.
TEST_F(VoiceAudioTest, ACachedFileThatIsNoAudioIsFetchedAgain) {
    server.route("GET", kJpodPath, mp3("ID3 RECORDING"));
    const struct {
        const char* name;
        // The MP4 entry gives its length, 4 size bytes plus 12 of text, because a plain literal
        // converts only up to its first NUL and would be empty here. Its literal is split after
        // \x20 because the f of "ftyp" would otherwise be read as another hex digit.
        QByteArray on_disk;
        bool served;
    } cases[] = {
        {"a portal page", "<!DOCTYPE html><html><body>Sign in</body></html>", false},
        {"JSON", R"({"error": "not found"})", false},
        {"text", "RECORDING", false},
        {"a near-ID3", "ID", false},
        {"MP3 with a tag", "ID3\x03\x00 clip", true},
        {"an MPEG frame", "\xFF\xF3\x44\xC4 clip", true},
        {"Ogg", "OggS\x00\x02 clip", true},
        {"FLAC", "fLaC\x00\x00 clip", true},
        {"MP4 audio", QByteArray("\x00\x00\x00\x20" "ftypM4A clip", 16), true},
        {"WebM", "\x1A\x45\xDF\xA3 clip", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString word = QString("word %1").arg(n++);
        const QString path = cache_path(word, "よみ");
        write_file(path, c.on_disk);
        // Each case counts its own requests from zero, and the restart makes the lookup go to the
        // file just written.
        server.clear_requests();
        restart();
        // For example "ID" is one byte short of the tag: the server's recording is expected, with
        // one request and the file overwritten. The FLAC entry expects its own bytes back, no
        // request and an unchanged file.
        const QByteArray expected = c.served ? c.on_disk : QByteArray("ID3 RECORDING");
        EXPECT_EQ(svc::fetch_pronunciation(word, "よみ", cfg), expected);
        EXPECT_EQ(server.request_count(), c.served ? 0 : 1);
        EXPECT_EQ(read_file(path), expected);
    }
    EXPECT_TRUE(speech->calls().isEmpty());
}

TEST_F(VoiceAudioTest, PlaceholderClipFallsBackToSynthesisCachedUnderTheSameKey) {
    server.route("GET", kJpodPath, mp3("NO RECORDING"));

    EXPECT_EQ(svc::fetch_pronunciation("猫", "ねこ", cfg), spoken("ねこ"));
    EXPECT_EQ(read_file(cache_path("猫", "ねこ")), spoken("ねこ"));

    restart();
    EXPECT_EQ(svc::fetch_pronunciation("猫", "ねこ", cfg), spoken("ねこ"));
    // Both counts cover the two calls together. Still being 1, they show that the second answer
    // came from disk: the synthesised clip also spares asking the service again for a word it
    // doesn't have.
    EXPECT_EQ(server.request_count(), 1);
    EXPECT_EQ(speech->calls().size(), 1);
}

TEST_F(VoiceAudioTest, Jpod101FailuresFallBackToSynthesis) {
    const struct {
        const char* name;
        std::function<void(FakeHttpServer&)> setup;
        // True aims the endpoint at a closed port instead of the case's server, so the connection
        // itself fails and there is no reply to judge.
        bool unreachable;
    } cases[] = {
        {"not found", [](FakeHttpServer& s) { s.route("GET", kJpodPath, mp3("", 404)); }, false},
        {"empty body", [](FakeHttpServer& s) { s.route("GET", kJpodPath, mp3("")); }, false},
        {"connection dropped",
         [](FakeHttpServer& s) {
             FakeResponse r;
             r.drop = true;
             s.route("GET", kJpodPath, r);
         },
         false},
        {"unreachable", [](FakeHttpServer&) {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases set up the same path in different ways, so each gets its own server and none
        // sees a route left by the one before.
        FakeHttpServer local;
        c.setup(local);
        aim_jpod101_at(c.unreachable ? QString("http://127.0.0.1:%1%2").arg(sorvane::testing::closed_local_port()).arg(kJpodPath)
                                     : local.base_url() + kJpodPath);
        const QString word = QString::fromUtf8(c.name);
        EXPECT_EQ(svc::fetch_pronunciation(word, "よみ", cfg), spoken("よみ"));
        EXPECT_EQ(read_file(cache_path(word, "よみ")), spoken("よみ"));
    }
}

// A recording is audio by its type or by how it starts; any other 200
// answer (a captive portal's page, an echo, JSON) is no clip: synthesis
// takes its place and the answer itself is never cached. Only what starts
// as audio is kept, since only that is served from the cache.
TEST_F(VoiceAudioTest, OnlyAudioAnswersAreTakenAsRecordings) {
    // The lengths are given because these headers contain zero bytes: 3 letters and 7 bytes for
    // the tag, 6 bytes for the frame. Without them the arrays would end at the first zero.
    const QByteArray id3("ID3\x04\x00\x00\x00\x00\x00\x00", 10);
    const QByteArray frame("\xFF\xFB\x90\x64\x00\x00", 6);
    const struct {
        const char* name;
        QByteArray content_type;
        QByteArray body;
        // Whether the body is returned as the clip. If not, the synthesised reading is expected.
        bool recording;
        // Whether that body is also written to disk. Only the first case splits the two: its audio
        // type gets "RECORDING" played, but the start is unknown, so no file is made.
        bool kept;
    } cases[] = {
        {"audio type, unknown start", "audio/mpeg", "RECORDING", true, false},
        {"another audio type", "Audio/Ogg", "OggS", true, true},
        {"an ID3 tag", "application/octet-stream", id3 + "rest", true, true},
        {"an MPEG frame", "text/plain", frame, true, true},
        {"a WAV file", "application/octet-stream", QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16), true, true},
        {"a RIFF that is no WAV", "application/octet-stream", "RIFF\x24\x00\x00\x00AVI LIST", false, false},
        {"a portal page", "text/html; charset=utf-8", "<html><body>Sign in to the Wi-Fi</body></html>", false, false},
        {"JSON", "application/json", R"({"error": "not found"})", false, false},
        {"an echo", "text/plain", "kanji=%E7%8C%AB&kana=%E3%81%AD%E3%81%93", false, false},
        {"a near-ID3", "application/octet-stream", "ID", false, false},
    };
    const QString base = server.base_url();
    int n = 0;
    for (const auto& c : cases) {
        FakeResponse answer;
        answer.body = c.body;
        answer.content_type = c.content_type;
        server.route("GET", kJpodPath, answer);
        // The same answer also stands behind a JSON listing, so the direct route and the listed
        // one are held to the same rule.
        server.route("GET", "/clip", answer);
        server.route("GET", "/listed", FakeResponse::json(QString(R"({"audioSources": [{"url": "%1/clip"}]})")
                                                              .arg(base)
                                                              .toUtf8()));
        for (const bool listed : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (listed ? ", listed clip" : ", jpod101"));
            cfg.tts_source = listed ? "animecards" : "jpod101";
            cfg.voice_audio_animecards_url = listed ? base + "/listed?t={term}" : "";
            const QString word = QString("word %1").arg(n++);
            const QByteArray expected = c.recording ? c.body : spoken("よみ");
            EXPECT_EQ(svc::fetch_pronunciation(word, "よみ", cfg), expected);
            // A file is expected for a kept recording and also for each fallback, since
            // synthesised audio is cached. The first case gives false || false, so no file; JSON
            // gives false || true, so a file holding the synthesised clip.
            EXPECT_EQ(QFile::exists(cache_path(word, "よみ")), c.kept || !c.recording);
            if (c.kept || !c.recording) EXPECT_EQ(read_file(cache_path(word, "よみ")), expected);
        }
    }
}

TEST_F(VoiceAudioTest, SynthesisFailureAfterNoRecordingIsATtsErrorAndNothingIsKept) {
    // With nothing listening there, no recording can be had and the outcome rests on synthesis
    // alone.
    aim_jpod101_at(QString("http://127.0.0.1:%1%2").arg(sorvane::testing::closed_local_port()).arg(kJpodPath));
    // The fake throws a plain std::runtime_error, while callers must see a TtsError:
    // fetch_pronunciation has to translate whatever the stream throws.
    speech->set_script([](const QString&, const QString&) -> QList<svc::SpeechChunk> {
        throw std::runtime_error("stream broke");
    });
    EXPECT_THROW(svc::fetch_pronunciation("猫", "ねこ", cfg), TtsError);
    EXPECT_FALSE(QFile::exists(cache_path("猫", "ねこ")));

    // A failure is not remembered: the next call tries again.
    speech->set_script({});
    // The endpoint is still closed, so this clip can only come from synthesis, which works again
    // now that the script is cleared.
    EXPECT_EQ(svc::fetch_pronunciation("猫", "ねこ", cfg), spoken("ねこ"));
}

TEST_F(VoiceAudioTest, WithoutASynthesiserRecordingsStillPlayAndFailuresSayWhy) {
    // A null client is how the service knows that it has no synthesiser.
    svc::set_speech_client(nullptr);
    const QString closed = QString("http://127.0.0.1:%1%2").arg(sorvane::testing::closed_local_port()).arg(kJpodPath);
    const struct {
        const char* name;
        QString source;
        QByteArray answer;  // of the recordings service
        // False sends the request to the closed port; the local server is then never asked and its
        // answer doesn't matter.
        bool reachable;
        QByteArray want;
        // The two failures must read differently: a service that answered but has no clip is not
        // the same to the user as a network that can't be reached.
        QString want_error;
    } cases[] = {
        {"recording", "jpod101", "CLIP", true, "CLIP", {}},
        // The online-voices choice falls back to the recordings.
        {"online voices chosen", "edge", "CLIP", true, "CLIP", {}},
        {"no recording", "jpod101", "NO RECORDING", true, {},
         "No recording found for this word. Speech synthesis (online voices) is not included in this build."},
        {"no network", "edge", {}, false, {},
         "No network connection: the recorded pronunciation couldn't be fetched."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        detail::reset_pronunciation_memo();
        FakeHttpServer local;
        local.route("GET", kJpodPath, mp3(c.answer));
        aim_jpod101_at(c.reachable ? local.base_url() + kJpodPath : closed);
        cfg.tts_source = c.source;
        const QString word = QString::fromUtf8(c.name);
        if (c.want_error.isEmpty()) {
            EXPECT_EQ(svc::fetch_pronunciation(word, "ねこ", cfg), c.want);
        } else {
            EXPECT_EQ(sorvane::testing::error_message_of<TtsError>([&] { svc::fetch_pronunciation(word, "ねこ", cfg); }),
                      c.want_error);
        }
    }
}

TEST_F(VoiceAudioTest, ReadingEdgeCases) {
    server.route("GET", kJpodPath, mp3("NO RECORDING"));

    // An empty reading is still sent, and synthesis speaks the word.
    EXPECT_EQ(svc::fetch_pronunciation("猫", "", cfg), spoken("猫"));
    ASSERT_EQ(server.request_count(), 1);
    const QUrlQuery query = server.requests().front().query;
    // queryItemValue returns an empty string for a missing item as well, so this check is what
    // proves that kana was sent.
    EXPECT_TRUE(query.hasQueryItem("kana"));
    EXPECT_EQ(query.queryItemValue("kana"), "");

    // White space is not empty: synthesis is given it and refuses.
    try {
        svc::fetch_pronunciation("猫", "  ", cfg);
        // Without this line a call that didn't throw would pass unnoticed, as the only other check
        // sits in the catch block.
        ADD_FAILURE() << "no error";
    } catch (const TtsError& e) {
        EXPECT_EQ(e.message(), "Nothing to synthesize.");
    }
}

TEST_F(VoiceAudioTest, SynthesisOnlySourcesSendNoRequestAndAreCached) {
    const struct {
        QString source;
        // The last case has a template that would reach the server, yet its source is not one that
        // reads templates, so it must be ignored.
        QString url_template;
    } cases[] = {
        {"edge", ""},
        {"animecards", ""},
        {"something else", server.base_url() + "/find?term={term}"},
    };
    // A chosen voice reaches both the synthesiser and the cache key, so the expected path below is
    // built with it instead of through cache_path.
    cfg.tts_voice_id = "ja-JP-KeitaNeural";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.toStdString());
        cfg.tts_source = c.source;
        cfg.voice_audio_animecards_url = c.url_template;
        EXPECT_EQ(svc::fetch_pronunciation("猫", "ねこ", cfg), spoken("ねこ", "ja-JP-KeitaNeural"));
        EXPECT_EQ(read_file(detail::disk_cache_path("猫", "ねこ", c.source, c.url_template, cfg.tts_voice_id)),
                  spoken("ねこ", "ja-JP-KeitaNeural"));
    }
    // Checked once after the loop, so it covers all three sources.
    EXPECT_EQ(server.request_count(), 0);
}

TEST_F(VoiceAudioTest, JsonSourceRecordingWithEncodedWordAndReading) {
    server.route("GET", "/find", [this](const FakeRequest&) {
        return FakeResponse::json(
            QString(R"({"audioSources": [{"name": "a", "url": "%1/clips/one.mp3"}]})").arg(server.base_url()).toUtf8());
    });
    server.route("GET", "/clips/one.mp3", mp3("ID3 CLIP"));
    cfg.tts_source = "animecards";
    // Doubled braces stand for literal ones, so {{y}} arrives as {y}. The word holds & and #,
    // which would start a new parameter and a fragment if they were put in unencoded.
    cfg.voice_audio_animecards_url = server.base_url() + "/find?term={term}&reading={reading}&x={{y}}";

    EXPECT_EQ(svc::fetch_pronunciation("a&b #c", "た べ", cfg), "ID3 CLIP");
    const QList<FakeRequest> requests = server.requests();
    // One request for the listing, then one for the clip it names; the indexes below rely on that
    // order.
    ASSERT_EQ(requests.size(), 2);
    const QList<QPair<QString, QString>> query{{"term", "a&b #c"}, {"reading", "た べ"}, {"x", "{y}"}};
    EXPECT_EQ(requests[0].query.queryItems(QUrl::FullyDecoded), query);
    EXPECT_EQ(requests[1].path, "/clips/one.mp3");
    for (const FakeRequest& r : requests) EXPECT_EQ(r.headers.value("user-agent"), QByteArray(detail::BROWSER_USER_AGENT));
    EXPECT_TRUE(speech->calls().isEmpty());
}

TEST(VoiceAudioAddress, OnlyWebAddressesLeaveADownloadedAnswer) {
    // Checked here and again by the HTTP client: either alone keeps local
    // files out of reach.
    const struct {
        const char* url;
        // The scheme alone doesn't decide: "http:/clips/a.mp3" is http but names no host, so it is
        // refused like a relative path.
        bool web;
    } cases[] = {
        {"http://127.0.0.1:8080/a.mp3", true},
        {"https://example.org/a.mp3", true},
        {"file:///etc/passwd", false},
        {"qrc:/a.mp3", false},
        {"data:audio/mpeg;base64,AAAA", false},
        {"/clips/a.mp3", false},
        {"http:/clips/a.mp3", false},
        {"ftp://example.org/a.mp3", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(svc::detail::is_web_address(QUrl(c.url)), c.web) << c.url;
}

TEST_F(VoiceAudioTest, JsonSourceWithoutAUsableRecordingFallsBackToSynthesis) {
    QTemporaryDir dir;
    const QString local_file = dir.filePath("secret.mp3");
    write_file(local_file, "LOCAL FILE");
    const QString base = server.base_url();
    // A clip that would work if asked for. It is here so that the loop can prove that nobody asks.
    server.route("GET", "/clips/good.mp3", mp3("ID3 GOOD"));
    server.route("GET", "/clips/bad.mp3", mp3("", 404));
    server.route("GET", "/clips/empty.mp3", mp3(""));

    const struct {
        const char* name;
        QString url_template;
        QByteArray reply;  // answer to the discovery request
        int status;
        // 0 means the template was rejected before anything was sent, 1 that the listing gave no
        // usable address, 2 that a clip was tried as well. With a bad first entry and a good
        // second one it is still 2: only the first entry is tried.
        int requests;  // expected, counting the discovery request
    } cases[] = {
        {"empty list", "/find?t={term}", R"({"audioSources": []})", 200, 1},
        {"null list", "/find?t={term}", R"({"audioSources": null})", 200, 1},
        {"missing list", "/find?t={term}", R"({"other": 1})", 200, 1},
        {"list is an object", "/find?t={term}", R"({"audioSources": {"url": "x"}})", 200, 1},
        {"reply is a list", "/find?t={term}", R"([{"url": "x"}])", 200, 1},
        {"not json", "/find?t={term}", "<html>", 200, 1},
        {"discovery refused", "/find?t={term}", R"({"audioSources": [{"url": "x"}]})", 500, 1},
        {"entry without url", "/find?t={term}", R"({"audioSources": [{"name": "a"}]})", 200, 1},
        {"entry with empty url", "/find?t={term}", R"({"audioSources": [{"url": ""}]})", 200, 1},
        {"entry is not an object", "/find?t={term}", R"({"audioSources": ["x"]})", 200, 1},
        {"url is not text", "/find?t={term}", R"({"audioSources": [{"url": 5}]})", 200, 1},
        {"first download fails, second would work", "/find?t={term}",
         QString(R"({"audioSources": [{"url": "%1/clips/bad.mp3"}, {"url": "%1/clips/good.mp3"}]})").arg(base).toUtf8(),
         200, 2},
        {"empty download", "/find?t={term}",
         QString(R"({"audioSources": [{"url": "%1/clips/empty.mp3"}]})").arg(base).toUtf8(), 200, 2},
        {"file url", "/find?t={term}",
         QString(R"({"audioSources": [{"url": "%1"}]})").arg(QUrl::fromLocalFile(local_file).toString()).toUtf8(), 200,
         1},
        {"relative url", "/find?t={term}", R"({"audioSources": [{"url": "/clips/good.mp3"}]})", 200, 1},
        {"unknown placeholder", "/find?t={word}", "", 200, 0},
        {"unmatched open brace", "/find?t={term", "", 200, 0},
        {"unmatched close brace", "/find?t=}{term}", "", 200, 0},
    };
    cfg.tts_source = "animecards";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        server.route("GET", "/find", FakeResponse::json(c.reply, c.status));
        cfg.voice_audio_animecards_url = base + c.url_template;
        const QString word = QString::fromUtf8(c.name);
        EXPECT_EQ(svc::fetch_pronunciation(word, "よみ", cfg), spoken("よみ"));
        EXPECT_EQ(server.request_count(), c.requests);
        // Catches both a second entry being tried and the relative address being resolved against
        // the server; either would fetch this path.
        for (const FakeRequest& r : server.requests()) EXPECT_NE(r.path, "/clips/good.mp3");
    }
}

// Whatever a recording source sends (requests carry no key to echo), the
// word is spoken by synthesis, without a crash, a hang or the body in memory.
TEST_F(VoiceAudioTest, HostileRecordingSourcesFallBackToSynthesis) {
    using sorvane::testing::Hostile;
    // A named local, so that it lasts through all the fetches below; a temporary would be gone at
    // the end of its own statement.
    sorvane::testing::ShortTimeLimits short_limits;
    const QString base = server.base_url();
    int n = 0;
    for (const auto& h : sorvane::testing::kHostileReplies) {
        if (h.kind == Hostile::Echo) continue;
        // The kind is copied into the handler, which the server keeps after this line.
        // hostile_answer needs no qualifier, as its arguments' types belong to sorvane::testing.
        const auto hostile = [kind = h.kind](const FakeRequest& r) { return hostile_answer(kind, r); };
        server.route("GET", kJpodPath, hostile);
        server.route("GET", "/find", hostile);
        // The listing itself is sound, so the hostile answer is met only at the clip download that
        // follows.
        server.route("GET", "/listed", FakeResponse::json(QString(R"({"audioSources": [{"url": "%1/clip"}]})")
                                                              .arg(base)
                                                              .toUtf8()));
        server.route("GET", "/clip", hostile);
        const struct {
            const char* name;
            QString source;
            QString url_template;
            bool clip;  // clips are taken as they come: nesting is only bytes there
        } sources[] = {
            {"jpod101 clip", "jpod101", "", true},
            {"json listing", "animecards", base + "/find?t={term}", false},
            {"json source clip", "animecards", base + "/listed?t={term}", true},
        };
        for (const auto& src : sources) {
            if (src.clip && h.kind == Hostile::Nested) continue;
            SCOPED_TRACE(std::string(h.name) + ", " + src.name);
            cfg.tts_source = src.source;
            cfg.voice_audio_animecards_url = src.url_template;
            const QString word = QString("word %1").arg(n++);
            EXPECT_EQ(svc::fetch_pronunciation(word, "よみ", cfg), spoken("よみ"));
        }
    }
    // Falling back to synthesis would look the same if a huge body had first been read to its end,
    // so the bytes sent are bounded too. Three sources are tried for each kind, hence the factor
    // 3.
    EXPECT_LT(server.filler_sent(), 3 * sorvane::testing::kHugeSentBound);
}

TEST_F(VoiceAudioTest, EverySettingThatChangesTheClipChangesTheFile) {
    const QString base = detail::disk_cache_path("猫", "ねこ", "jpod101", "", std::nullopt);
    // Each entry differs from the base in one field: the voice, the source, the template, then the
    // reading. If one of them fell out of the key, a changed setting would go on playing the old
    // clip.
    const QString others[] = {
        detail::disk_cache_path("猫", "ねこ", "jpod101", "", QString("ja-JP-KeitaNeural")),
        detail::disk_cache_path("猫", "ねこ", "edge", "", std::nullopt),
        detail::disk_cache_path("猫", "ねこ", "jpod101", "http://x/{term}", std::nullopt),
        detail::disk_cache_path("猫", "", "jpod101", "", std::nullopt),
    };
    for (const QString& other : others) EXPECT_NE(other, base);
    EXPECT_TRUE(base.endsWith(".mp3"));
}

TEST_F(VoiceAudioTest, WritingTheFileBeyondTheLimitRemovesTheOldest) {
    namespace fs = std::filesystem;
    const QString dir = detail::disk_cache_dir();
    QDir().mkpath(dir);
    const auto now = fs::file_time_type::clock::now();
    // Fills the folder exactly to the limit, so the next clip written is the one too many.
    for (int i = 0; i < detail::DISK_CACHE_MAX_FILES; ++i) {
        const QString path = QDir(dir).filePath(QString("old-%1.mp3").arg(i, 4, 10, QChar('0')));
        write_file(path, "x");
        // The times are set by hand, one second apart, because files written in a quick loop could
        // share a time and leave no clear oldest. old-0000 is an hour old and old-0001 a second
        // younger.
        fs::last_write_time(path.toStdString(), now - std::chrono::hours(1) + std::chrono::seconds(i));
    }
    write_file(QDir(dir).filePath("notes.txt"), "kept");
    // Older than every clip, so it would be the first to go if the clean-up looked at more than
    // the clips.
    fs::last_write_time(QDir(dir).filePath("notes.txt").toStdString(), now - std::chrono::hours(5));

    // Synthesis alone supplies the new clip, so no route is needed; writing it sets off the
    // clean-up.
    cfg.tts_source = "edge";
    svc::fetch_pronunciation("猫", "ねこ", cfg);

    const QStringList clips = QDir(dir).entryList({"*.mp3"}, QDir::Files);
    EXPECT_EQ(clips.size(), detail::DISK_CACHE_MAX_FILES);
    // Limit plus one, less the oldest, is the limit again. That old-0001 is still there shows that
    // no more was removed than needed; one further clip in the folder at the start would have cost
    // it too.
    EXPECT_FALSE(clips.contains("old-0000.mp3"));
    EXPECT_TRUE(clips.contains("old-0001.mp3"));
    EXPECT_TRUE(QFile::exists(cache_path("猫", "ねこ")));
    EXPECT_TRUE(QFile::exists(QDir(dir).filePath("notes.txt")));
}

TEST_F(VoiceAudioTest, PronunciationWorkerEmitsOneSignal) {
    server.route("GET", kJpodPath, mp3("ID3 RECORDING"));
    const struct {
        const char* name;
        QString word;
        // Changes the route and the script for good, so a case that sets this has to come last.
        bool speech_fails;
        QByteArray audio;  // empty: failed(message) is expected
        QString message;
    } cases[] = {
        {"recording", "  食べる ", false, "ID3 RECORDING", ""},
        {"blank word", " \t　", false, "", "Nothing to speak."},
        {"speech fails", "猫", true, "", "Text-to-speech failed: stream broke"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.speech_fails) {
            server.route("GET", kJpodPath, mp3("NO RECORDING"));
            speech->set_script([](const QString&, const QString&) -> QList<svc::SpeechChunk> {
                throw std::runtime_error("stream broke");
            });
        }
        server.clear_requests();
        svc::PronunciationWorker worker(c.word, "たべる", cfg);
        // Both spies are connected before start(), or a quick worker could emit before anyone
        // listens.
        QSignalSpy ready(&worker, &svc::PronunciationWorker::audio_ready);
        QSignalSpy failed(&worker, &svc::PronunciationWorker::failed);
        worker.start();
        // The spies may be read only once the worker is done; until then a count of 0 could just
        // mean that the signal is still to come.
        ASSERT_TRUE(sorvane::testing::joined(worker));
        if (c.audio.isEmpty()) {
            EXPECT_EQ(ready.size(), 0);
            ASSERT_EQ(failed.size(), 1);
            // The first front() is the first emission, the second its first argument.
            EXPECT_EQ(failed.front().front().toString(), c.message);
        } else {
            EXPECT_EQ(failed.size(), 0);
            ASSERT_EQ(ready.size(), 1);
            EXPECT_EQ(ready.front().front().toByteArray(), c.audio);
            EXPECT_EQ(server.requests().front().query.queryItemValue("kanji"), "食べる");  // trimmed
        }
        // The blank word is a space, a tab and an ideographic space. It must be turned away before
        // the network is used, not after a lookup in vain.
        if (c.word.trimmed().isEmpty()) {
            EXPECT_EQ(server.request_count(), 0);
        }
    }
}

}  // namespace
