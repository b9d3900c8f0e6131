/*
 * Runs the translation code against a fake HTTP server on this machine and checks both the
 * requests that arrive there and the text or error that comes back. The fixture points the service
 * addresses at that server and swaps in its own clock, sleep and jitter draw, so waits of several
 * seconds pass at once and come out exact. A typical test registers an answer for a path, calls
 * translate and then compares the result with the server's request log. The result cache, the
 * cool-downs and the request slots belong to the module and outlive a single call, so the fixture
 * resets them first, and tests use a new text wherever a request has to go out.
 */
#include "services/translate.h"
#include "support/test_helpers.h"
#include "support/fake_http_server.h"
#include "support/hostile_replies.h"

#include <QMutex>
#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace svc = sorvane::services;
namespace detail = sorvane::services::detail;
using sorvane::core::Config;
using sorvane::core::Json;
using sorvane::services::TranslateError;
using sorvane::testing::FakeHttpServer;
using sorvane::testing::FakeRequest;
using sorvane::testing::FakeResponse;

// GoogleTest looks this up through the namespace of QString, the global one, so it has to stay
// outside the anonymous namespace below. Without it a failed comparison would not show the strings
// as readable text.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace {

using Fields = QList<QPair<QString, QString>>;

// The /free and /paid prefixes come from SetUp, which appends them to the one server's address.
// They let the request log show which of the two DeepL hosts was chosen.
const QString kDeeplPath = "/free/v2/translate";
const QString kDeeplPaidPath = "/paid/v2/translate";
const QString kGooglePath = "/language/translate/v2";
const QString kChatPath = "/v1/chat/completions";

// The smallest DeepL answer that counts as a success. Tests that expect a failure leave out or
// change parts of this shape.
QByteArray deepl_ok(const QString& text) {
    Json j = {{"translations", Json::array({Json{{"detected_source_language", "JA"}, {"text", text.toStdString()}}})}};
    return QByteArray::fromStdString(j.dump());
}

// Google nests the list one level deeper, under "data", and names the text field differently, so
// the two answers cannot be swapped.
QByteArray google_ok(const QString& text) {
    Json j = {{"data", {{"translations", Json::array({Json{{"translatedText", text.toStdString()}}})}}}};
    return QByteArray::fromStdString(j.dump());
}

// Text is taken from choices[0].message.content; the failure tests for the chat endpoint break
// this path at different depths.
QByteArray chat_ok(const QString& content) {
    Json j = {{"choices", Json::array({Json{{"message", {{"role", "assistant"}, {"content", content.toStdString()}}}}})}};
    return QByteArray::fromStdString(j.dump());
}



// A local server for all three services, a clock that only moves when the
// back-off sleeps (or the test moves it), and a fixed jitter draw.
class TranslateTest : public ::testing::Test {
protected:
    // Order matters here: the module is reset before the new backends go in, so that a cached text
    // or a running cool-down from an earlier test cannot decide the outcome of this one.
    void SetUp() override {
        detail::reset_module_state();
        svc::TranslateBackends b;
        b.deepl_free_base = server.base_url() + "/free";
        b.deepl_paid_base = server.base_url() + "/paid";
        b.google_base = server.base_url();
        b.monotonic_seconds = [this] { return now.load(); };
        // Stands in for a real sleep: it notes the wait, moves the fake clock by the same amount
        // and returns at once. Cool-down deadlines therefore still see the time that the back-off
        // would have used up.
        b.sleep_seconds = [this](double s) {
            // translate may run on several threads at a time, and the two vectors have no
            // protection of their own.
            QMutexLocker lock(&sleep_mutex);
            sleeps.push_back(s);
            // Sampled during the wait, since that is the moment when a sleeping caller must have
            // given its slot back to the others.
            slots_free_while_sleeping.push_back(detail::request_slots_available());
            // This is a load followed by a store, not one atomic step. The mutex keeps two
            // sleeping callers from overwriting each other's addition.
            now = now + s;
        };
        // With the default draw of 0.5 the jitter factor is 0.75 + 0.5 * 0.5 = 1, so waits in
        // tests that leave it alone are the plain 0.5, 1 and 2 seconds.
        b.uniform_unit = [this] { return jitter.load(); };
        svc::set_translate_backends(b);

        cfg.deepl_api_key = "deepl-key:fx";
        cfg.google_translate_api_key = "GOOGLE-SECRET-KEY-42";
        cfg.custom_llm_base_url = server.base_url() + "/v1";
        cfg.custom_llm_model = "local-model";
    }
    // The installed lambdas capture this fixture, so they have to be replaced before it is
    // destroyed.
    void TearDown() override { svc::set_translate_backends({}); }

    // Registering a path again replaces its earlier answer. Tests rely on that to turn a failing
    // service into a working one between two calls.
    void answer(const QString& path, std::function<FakeResponse(const FakeRequest&)> handler) {
        server.route("POST", path, std::move(handler));
    }
    void answer(const QString& path, const FakeResponse& response) { server.route("POST", path, response); }
    // Needed where two engines are used in one test, because request_count() adds up the requests
    // to every path.
    QList<FakeRequest> requests_to(const QString& path) const {
        QList<FakeRequest> out;
        for (const FakeRequest& r : server.requests())
            if (r.path == path) out.append(r);
        return out;
    }

    FakeHttpServer server;
    Config cfg;
    // Atomic because translate can read the clock and the jitter from worker threads. Tests work
    // with offsets from the start value.
    std::atomic<double> now{1000.0};
    std::atomic<double> jitter{0.5};
    QMutex sleep_mutex;
    std::vector<double> sleeps;
    std::vector<int> slots_free_while_sleeping;
};

}  // namespace

// Names are matched exactly, and what is not recognised falls back to DeepL: the empty name,
// "bing" and also "GOOGLE", whose case is wrong. "DeepL" gives the same result whether it is
// matched or falls back.
TEST_F(TranslateTest, EngineSettingPicksTheEngine) {
    answer(kDeeplPath, FakeResponse::json(deepl_ok("from deepl")));
    answer(kGooglePath, FakeResponse::json(google_ok("from google")));
    answer(kChatPath, FakeResponse::json(chat_ok("from chat")));
    struct Case {
        QString engine;
        QString result;
    };
    const Case cases[] = {
        {"deepl", "from deepl"},   {"DeepL", "from deepl"},   {"", "from deepl"},
        {"bing", "from deepl"},    {"GOOGLE", "from deepl"},  {"google", "from google"},
        {"custom", "from chat"},
    };
    // Numbers the texts so that no case can be answered from the cache, and ends up as the number
    // of requests expected, 7.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine.toStdString());
        cfg.translate_engine = c.engine;
        EXPECT_EQ(svc::translate(QString("text %1").arg(n++), cfg), c.result);
    }
    EXPECT_EQ(server.request_count(), n);

    // The offline engine is recognised, as it gets its own message and not the DeepL fallback. The
    // unchanged count shows that nothing was sent.
    cfg.translate_engine = "offline";
    EXPECT_EQ(sorvane::testing::error_message_of<TranslateError>([&] { svc::translate("text", cfg); }),
              QString("Offline translation is not included in this build."));
    EXPECT_EQ(server.request_count(), n);
}

// "auto" turns into "en" for the target "ja" and into "ja" for the other two targets, "de"
// included. A source that was given explicitly is passed through.
TEST(TranslateOffline, AutoSourceIsTheOtherSideOfTheTarget) {
    EXPECT_EQ(detail::offline_source("auto", "ja"), "en");
    EXPECT_EQ(detail::offline_source("auto", "en"), "ja");
    EXPECT_EQ(detail::offline_source("auto", "de"), "ja");
    EXPECT_EQ(detail::offline_source("en", "ja"), "en");
}

TEST_F(TranslateTest, RetryAfterHeaderOrJitteredBackoff) {
    struct Case {
        const char* header;  // nullptr: no header
        int attempt;
        double u;
        double expected;
    };
    // A header that reads as a number is used and held between 0 and 4 seconds, whatever the
    // attempt: "10" gives 4, "-3" gives 0. NaN and overflow such as "1e999" give the upper limit,
    // and underflow gives 0. Blanks around the number, a plus sign and a bare decimal point are
    // accepted. Hex, a unit after the number, a date or an empty value count as no number and lead
    // to the back-off, for example 0.5 * 2^2 * (0.75 + 0.5 * 0.999) = 2.499 for attempt 2.
    const Case cases[] = {
        {"2", 0, 0.5, 2.0},          {"10", 0, 0.5, 4.0},     {"-3", 0, 0.5, 0.0},
        {"nan", 0, 0.5, 4.0},        {"NaN", 2, 0.5, 4.0},    {"inf", 0, 0.5, 4.0},
        {"-Infinity", 0, 0.5, 0.0},  {" 1.5 ", 0, 0.5, 1.5},  {"+.25", 0, 0.5, 0.25},
        {"1e0", 0, 0.5, 1.0},        {"3.", 1, 0.5, 3.0},     {"1e999", 0, 0.5, 4.0},
        {"1e-999", 0, 0.5, 0.0},
        // Not a number: 0.5 * 2^attempt * (0.75 + 0.5u).
        {nullptr, 0, 0.0, 0.375},    {nullptr, 0, 0.5, 0.5},  {nullptr, 1, 0.5, 1.0},
        {nullptr, 2, 0.0, 1.5},      {nullptr, 2, 0.999, 2.499},
        {"Wed, 21 Oct 2026 07:28:00 GMT", 1, 0.0, 0.75},    {"", 0, 1.0 - 1e-12, 0.625},
        {"0x10", 0, 0.0, 0.375},     {"2 s", 0, 0.0, 0.375},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header ? c.header : "<none>");
        SCOPED_TRACE(c.attempt);
        // retry_delay takes its random draw through the uniform_unit hook, so setting the
        // fixture's value fixes the result.
        jitter = c.u;
        svc::HttpResponse resp;
        resp.status = 429;
        // A null pointer leaves the header out, while "" sends it empty. The table covers both,
        // and both end in the back-off.
        if (c.header) resp.headers.emplaceBack("Retry-After", c.header);
        // The draw of 1 - 1e-12 stays a hair under 0.625, so an exact comparison would fail there.
        EXPECT_NEAR(detail::retry_delay(resp, c.attempt), c.expected, 1e-9);
    }
}

// Follows one engine through its whole rate-limit cycle: the retries, the cool-down that starts
// when they run out, and the first request after it. The steps build on each other through the
// fake clock and the request counts, so their order cannot be changed.
TEST_F(TranslateTest, FourRateLimitsGiveUpThenCoolDown) {
    std::atomic<int> status{200};
    std::atomic<int> count{0};
    // The text is the first form field, and the answer repeats it, so a result shows which text it
    // belongs to. The counter in the 429 body tells the four refusals apart.
    answer(kDeeplPath, [&](const FakeRequest& req) {
        if (status == 200) return FakeResponse::json(deepl_ok("ok:" + req.form_fields().value(0).second));
        return FakeResponse::text("busy #" + QByteArray::number(++count), 429);
    });
    answer(kGooglePath, FakeResponse::json(google_ok("google still fine")));

    // Has to run while the service still answers, since the entry it leaves in the cache is read
    // back during the cool-down.
    EXPECT_EQ(svc::translate("cached", cfg), "ok:cached");
    status = 429;
    server.clear_requests();

    // Four answers of 429: four requests, three jittered waits without a slot
    // held, the last response handed back.
    svc::HttpRequest request = svc::form_post(QUrl(server.base_url() + kDeeplPath), {{"text", "x"}}, 5);
    // Called directly because translate would turn the response into an error message, and the
    // status and body could not be checked. It is given the same engine name that translate uses,
    // so the cool-down it starts also holds for the calls below.
    const svc::HttpResponse last = detail::post_with_backoff("deepl", request);
    EXPECT_EQ(last.status, 429);
    // The number proves that the response of the fourth attempt is returned and not the first one
    // seen.
    EXPECT_EQ(last.body, "busy #4");
    EXPECT_EQ(server.request_count(), 4);
    // Three waits for four requests: after the last refusal there is no further sleep. The values
    // are 0.5 * 2^attempt, as the jitter factor is 1.
    EXPECT_EQ(sleeps, (std::vector<double>{0.5, 1.0, 2.0}));
    EXPECT_EQ(slots_free_while_sleeping, (std::vector<int>{4, 4, 4}));
    // The cool-down lasts 4 seconds from the last refusal. The clock started at 1000 and the waits
    // added 3.5, so the deadline is 1007.5.
    const double deadline = now + 4.0;

    // Cooling down: a miss fails at once without a request; a cached text
    // is still answered; the other engine is not affected.
    now = deadline - 0.001;
    // One millisecond before the deadline the engine is still blocked. The count of 4 below shows
    // that the error was raised without asking the server.
    EXPECT_EQ(sorvane::testing::error_message_of<TranslateError>([&] { svc::translate("fresh", cfg); }), QString::fromUtf8(detail::DEEPL_RATE_LIMITED));
    EXPECT_EQ(svc::translate("cached", cfg), "ok:cached");
    EXPECT_EQ(server.request_count(), 4);
    cfg.translate_engine = "google";
    EXPECT_EQ(svc::translate("fresh", cfg), "google still fine");
    cfg.translate_engine = "deepl";
    // Google's request is in the log by now, so the total no longer says anything about DeepL
    // alone.
    EXPECT_EQ(requests_to(kDeeplPath).size(), 4);

    // From the deadline on, requests go out again.
    now = deadline;
    // The service must work again before the next call, or that call would go through another four
    // refusals.
    status = 200;
    EXPECT_EQ(svc::translate("fresh", cfg), "ok:fresh");
    EXPECT_EQ(requests_to(kDeeplPath).size(), 5);
    // Still the three waits from the start: neither the blocked call nor the one after the
    // deadline slept.
    EXPECT_EQ(sleeps.size(), 3u);
}

// Each engine keeps its own cool-down. DeepL has just entered one, yet Google is still asked its
// full four times before it gives up.
TEST_F(TranslateTest, RateLimitedEngineMessagesAfterFourAnswers) {
    answer(kDeeplPath, FakeResponse::text("slow", 429));
    answer(kGooglePath, FakeResponse::text("slow", 429));
    EXPECT_EQ(sorvane::testing::error_message_of<TranslateError>([&] { svc::translate("a", cfg); }), QString::fromUtf8(detail::DEEPL_RATE_LIMITED));
    cfg.translate_engine = "google";
    EXPECT_EQ(sorvane::testing::error_message_of<TranslateError>([&] { svc::translate("a", cfg); }), QString::fromUtf8(detail::GOOGLE_RATE_LIMITED));
    // A new text, so the cache plays no part. The message is the same as after real refusals, but
    // it comes from the cool-down, and Google's count stays at 4.
    EXPECT_EQ(sorvane::testing::error_message_of<TranslateError>([&] { svc::translate("b", cfg); }), QString::fromUtf8(detail::GOOGLE_RATE_LIMITED));
    EXPECT_EQ(requests_to(kDeeplPath).size(), 4);
    EXPECT_EQ(requests_to(kGooglePath).size(), 4);
}

TEST_F(TranslateTest, OneRateLimitThenSuccess) {
    std::atomic<int> calls{0};
    // The first request is refused with a wait of 0.25 seconds, and later ones succeed. The
    // recorded sleep must be that value and not the 0.5 that the back-off would give.
    answer(kDeeplPath, [&](const FakeRequest&) {
        if (calls++ == 0) {
            FakeResponse r = FakeResponse::text("wait", 429);
            r.headers.emplaceBack("Retry-After", "0.25");
            return r;
        }
        return FakeResponse::json(deepl_ok("done"));
    });
    EXPECT_EQ(svc::translate("one", cfg), "done");
    EXPECT_EQ(server.request_count(), 2);
    EXPECT_EQ(sleeps, (std::vector<double>{0.25}));
    // No cool-down was set.
    EXPECT_EQ(svc::translate("two", cfg), "done");
    // "two" was not cached, so a third request proves that the engine was really asked. A single
    // refusal followed by a success leaves no block behind.
    EXPECT_EQ(server.request_count(), 3);
}

// For each answer the call must fail with the right words after exactly one request, and the same
// text must then succeed once the service recovers. The second half would fail if an error were
// cached or had started a cool-down.
TEST_F(TranslateTest, FailuresAreWordedAndNeitherRetriedNorCached) {
    struct Case {
        QString engine;
        FakeResponse response;
        QString message;  // a prefix when it ends in ": "
    };
    // A missing or empty list means no translation, while a value of the wrong type or a body that
    // is not JSON means an unexpected response. The service's own text follows the status after a
    // colon, and the colon goes away when the body is empty. Status 403 and 456 have special
    // wording for DeepL, whereas Google reports them like other failures. The 7,000,000 character
    // body must be cut to PEER_TEXT_MAX_CHARS with an ellipsis after it.
    const Case cases[] = {
        {"deepl", FakeResponse::text("boom", 500), "DeepL request failed (500): boom"},
        {"deepl", FakeResponse::text("bad", 400), "DeepL request failed (400): bad"},
        {"deepl", FakeResponse::text("", 403),
         "DeepL rejected your API key. Check it in Settings, and that the free-plan box matches your key type."},
        {"deepl", FakeResponse::text("", 456),
         "Your DeepL quota for this billing period is used up (the free plan allows 500,000 characters a month). It "
         "resets with your billing period."},
        {"deepl", FakeResponse::json(R"({"translations": []})"), "DeepL returned no translation."},
        {"deepl", FakeResponse::json(R"({})"), "DeepL returned no translation."},
        {"deepl", FakeResponse::text("<html>hi</html>"), "DeepL returned an unexpected response: "},
        {"deepl", FakeResponse::json(R"({"translations": "x"})"), "DeepL returned an unexpected response: "},
        {"deepl", FakeResponse::json(R"({"translations": [{"txt": "x"}]})"), "DeepL returned an unexpected response: "},
        {"deepl", FakeResponse::json(R"([1, 2])"), "DeepL returned an unexpected response: "},
        {"google", FakeResponse::text("boom", 500), "Google Translate request failed (500): boom"},
        {"google", FakeResponse::text("no", 403), "Google Translate request failed (403): no"},
        {"google", FakeResponse::text("quota", 456), "Google Translate request failed (456): quota"},
        {"google", FakeResponse::text("", 404), "Google Translate request failed (404)"},
        {"deepl", FakeResponse::text(QByteArray(7'000'000, 'E'), 400),
         "DeepL request failed (400): " + QString(sorvane::services::PEER_TEXT_MAX_CHARS, u'E') + u'\u2026'},
        {"google", FakeResponse::json(R"({})"), "Google Translate returned no translation."},
        {"google", FakeResponse::json(R"({"data": {"translations": []}})"), "Google Translate returned no translation."},
        {"google", FakeResponse::text("not json"), "Google Translate returned an unexpected response: "},
        {"google", FakeResponse::json(R"({"data": [1]})"), "Google Translate returned an unexpected response: "},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        cfg.translate_engine = c.engine;
        const QString path = c.engine == "deepl" ? kDeeplPath : kGooglePath;
        // A text of its own for each case, because the recovery step of the case before has filled
        // the cache for its text.
        const QString text = QString("text %1").arg(n++);
        answer(path, c.response);
        // Counts start from zero in each round, so 1 and 2 below refer to this case alone.
        server.clear_requests();
        const QString message = sorvane::testing::error_message_of<TranslateError>([&] { svc::translate(text, cfg); });
        // The part after ": " is detail from the parser and is not pinned word for word, but it
        // must not be empty.
        if (c.message.endsWith(": "))
            EXPECT_TRUE(message.startsWith(c.message) && message.size() > c.message.size()) << message.toStdString();
        else
            EXPECT_EQ(message, c.message);
        EXPECT_EQ(server.request_count(), 1);

        // Nothing cached and no cool-down: the next call asks again.
        answer(path, FakeResponse::json(c.engine == "deepl" ? deepl_ok("fine") : google_ok("fine")));
        EXPECT_EQ(svc::translate(text, cfg), "fine");
        EXPECT_EQ(server.request_count(), 2);
    }
    // None of these statuses is a reason to wait; the retries belong to 429.
    EXPECT_TRUE(sleeps.empty());
}

// Five callers compete for four request slots. The fifth has to wait for its turn and still
// succeed, and every slot must be back at the end.
TEST_F(TranslateTest, AtMostFourRequestsInFlight) {
    FakeResponse slow = FakeResponse::json(deepl_ok("slow"));
    // Long enough for the callers to overlap at the server. With instant answers the limit might
    // never be put to use.
    slow.delay_ms = 400;
    answer(kDeeplPath, slow);
    std::atomic<int> succeeded{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < 5; ++i) {
        // i is copied because the loop changes it. The rest is captured by reference and must
        // outlive the threads, which is why they are joined before the test ends.
        threads.emplace_back(QThread::create([&, i] {
            // An exception that left the thread function would end the whole test program.
            // Swallowed here, it still shows up, because succeeded then stays below 5.
            try {
                if (svc::translate(QString("caller %1").arg(i), cfg) == "slow") ++succeeded;
            } catch (...) {
            }
        }));
        threads.back()->start();
    }
    for (auto& t : threads) ASSERT_TRUE(sorvane::testing::joined(*t));
    EXPECT_EQ(succeeded, 5);
    // The texts differ, so the callers cannot share a cached result and five requests must arrive.
    EXPECT_EQ(server.request_count(), 5);
    // An upper bound and not an exact value, since scheduling decides how many of the requests
    // really overlap.
    EXPECT_LE(server.max_in_flight(), 4);
    EXPECT_EQ(detail::request_slots_available(), 4);
}

TEST(TranslateCache, LeastRecentlyUsedGoesFirst) {
    // No fixture here, so the test has to empty the cache itself before it counts entries.
    detail::reset_module_state();
    auto key = [](int i) { return detail::CacheKey{"deepl", "ja", "en", QString("t%1").arg(i)}; };
    // The cache holds 500 entries. Storing t0 to t500 is one too many and pushes out t0, the
    // oldest.
    for (int i = 0; i < 501; ++i) detail::cache_put(key(i), QString::number(i));
    EXPECT_FALSE(detail::cache_get(key(0)));
    EXPECT_EQ(detail::cache_get(key(1)), "1");
    EXPECT_EQ(detail::cache_get(key(500)), "500");

    // Reading an entry makes it recent: t1 was read above, so t2 goes next.
    detail::cache_put(key(501), "501");
    EXPECT_EQ(detail::cache_get(key(1)), "1");
    EXPECT_FALSE(detail::cache_get(key(2)));
    EXPECT_EQ(detail::cache_get(key(3)), "3");

    // Overwriting keeps one entry.
    detail::cache_put(key(3), "three");
    EXPECT_EQ(detail::cache_get(key(3)), "three");
}

// The key is made of the codes and the text just as the caller wrote them. "auto" and "ja", "EN"
// and "en", or a leading blank in the text each lead to a separate entry, even where the request
// sent is the same. Only the second call is a cache hit, so five calls make four requests.
TEST_F(TranslateTest, CacheKeysKeepTheCallersCodes) {
    answer(kDeeplPath, FakeResponse::json(deepl_ok("t")));
    svc::translate("同じ", cfg, "ja", "en");
    svc::translate("同じ", cfg, "ja", "en");
    EXPECT_EQ(server.request_count(), 1);
    svc::translate("同じ", cfg, "auto", "en");
    EXPECT_EQ(server.request_count(), 2);
    svc::translate("同じ", cfg, "ja", "EN");
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3);
    EXPECT_EQ(reqs[2].body, reqs[0].body);  // same request, separate entry
    svc::translate(" 同じ", cfg, "ja", "en");
    EXPECT_EQ(server.request_count(), 4);
}

TEST_F(TranslateTest, DeeplRequestShape) {
    answer(kDeeplPath, FakeResponse::json(deepl_ok("  kept as is ")));
    answer(kDeeplPaidPath, FakeResponse::json(deepl_ok("paid")));
    // Characters with a meaning in form encoding: "+", "&", "=" and "%41" have to arrive literally
    // and not as a space, a separator or an "A". The newline at the end must survive too.
    const QString text = QString::fromUtf8("a+b & c=d %41 日本語\n");
    // The languages default to Japanese into English, and the blanks around the translation are
    // returned untouched.
    EXPECT_EQ(svc::translate(text, cfg), "  kept as is ");
    // The same text in another direction has another cache key, so it does go out.
    EXPECT_EQ(svc::translate(text, cfg, "auto", "ja"), "  kept as is ");
    // The setting alone picks the host. The key stays the same and still ends in ":fx".
    cfg.deepl_free_tier = false;
    EXPECT_EQ(svc::translate("paid text", cfg, "en", "ja"), "paid");

    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 3);
    EXPECT_EQ(reqs[0].path, kDeeplPath);
    EXPECT_EQ(reqs[0].headers.value("authorization"), "DeepL-Auth-Key deepl-key:fx");
    EXPECT_EQ(reqs[0].headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(reqs[0].form_fields(), (Fields{{"text", text}, {"target_lang", "EN"}, {"source_lang", "JA"}}));
    // "auto" is not sent as a value; the source_lang field is left out. The codes that are sent
    // are in upper case.
    EXPECT_EQ(reqs[1].form_fields(), (Fields{{"text", text}, {"target_lang", "JA"}}));
    EXPECT_EQ(reqs[2].path, kDeeplPaidPath);
    EXPECT_EQ(reqs[2].form_fields(), (Fields{{"text", "paid text"}, {"target_lang", "JA"}, {"source_lang", "EN"}}));

    // A 403 from the paid host is the key message too.
    answer(kDeeplPaidPath, FakeResponse::text("", 403));
    // A new text, because a cached one would be answered without reaching the 403.
    EXPECT_TRUE(sorvane::testing::error_message_of<TranslateError>([&] { svc::translate("other", cfg); }).startsWith("DeepL rejected your API key."));
}

TEST_F(TranslateTest, GoogleRequestShape) {
    cfg.translate_engine = "google";
    answer(kGooglePath, FakeResponse::json(google_ok(" g ")));
    const QString text = QString::fromUtf8("a+b & c=d 日本語");
    EXPECT_EQ(svc::translate(text, cfg), " g ");
    // Google gets its codes in lower case, so "EN" is sent as "en", the opposite of DeepL. "auto"
    // again drops the source field.
    EXPECT_EQ(svc::translate(text, cfg, "auto", "EN"), " g ");

    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2);
    // Google's key travels in the query of the address and not in a header. That is why its error
    // messages need the masking tested further down.
    EXPECT_EQ(reqs[0].query.queryItemValue("key", QUrl::FullyDecoded), "GOOGLE-SECRET-KEY-42");
    EXPECT_FALSE(reqs[0].headers.contains("authorization"));
    EXPECT_EQ(reqs[0].form_fields(),
              (Fields{{"q", text}, {"target", "en"}, {"format", "text"}, {"source", "ja"}}));
    EXPECT_EQ(reqs[1].form_fields(), (Fields{{"q", text}, {"target", "en"}, {"format", "text"}}));
}

// The key is checked before the cache is looked at: a text that was translated a moment ago fails
// too once the key is removed. Nothing is sent for it.
TEST_F(TranslateTest, EmptyKeyFailsEvenWithACachedAnswer) {
    answer(kDeeplPath, FakeResponse::json(deepl_ok("d")));
    answer(kGooglePath, FakeResponse::json(google_ok("g")));
    EXPECT_EQ(svc::translate("猫", cfg), "d");
    cfg.translate_engine = "google";
    // The same text again, but the engine is part of the cache key, so DeepL's "d" is not returned
    // for Google.
    EXPECT_EQ(svc::translate("猫", cfg), "g");
    ASSERT_EQ(server.request_count(), 2);

    cfg.google_translate_api_key.clear();
    EXPECT_EQ(sorvane::testing::error_message_of<TranslateError>([&] { svc::translate("猫", cfg); }),
              "No Google Translate API key configured. Add one in Settings.");
    cfg.translate_engine = "deepl";
    cfg.deepl_api_key.clear();
    EXPECT_EQ(sorvane::testing::error_message_of<TranslateError>([&] { svc::translate("猫", cfg); }), "No DeepL API key configured. Add one in Settings.");
    EXPECT_EQ(server.request_count(), 2);
}

TEST_F(TranslateTest, NoAnswerMessagesAndTheGoogleKeyStaysSecret) {
    const QString dead = QString("http://127.0.0.1:%1").arg(sorvane::testing::closed_local_port());
    // A changed copy of the current backends, which keeps the fixture's clock, sleep and jitter in
    // place. Starting from an empty value would lose them.
    auto b = svc::translate_backends();
    b.deepl_free_base = dead;
    b.google_base = dead;
    svc::set_translate_backends(b);
    cfg.custom_llm_base_url = dead + "/v1";

    const QString deepl = sorvane::testing::error_message_of<TranslateError>([&] { svc::translate("x", cfg); });
    EXPECT_TRUE(deepl.startsWith("Couldn't reach DeepL: ")) << deepl.toStdString();
    cfg.translate_engine = "custom";
    const QString chat = sorvane::testing::error_message_of<TranslateError>([&] { svc::translate("x", cfg); });
    EXPECT_TRUE(chat.startsWith("Couldn't reach the custom LLM endpoint: ")) << chat.toStdString();

    cfg.translate_engine = "google";
    const QString key = cfg.google_translate_api_key;
    QStringList messages{sorvane::testing::error_message_of<TranslateError>([&] { svc::translate("x", cfg); })};
    EXPECT_TRUE(messages[0].startsWith("Couldn't reach Google Translate: ")) << messages[0].toStdString();
    // The prefix alone would not help the user; some reason has to follow it.
    EXPECT_GT(messages[0].size(), QString("Couldn't reach Google Translate: ").size());

    // A server that echoes the request's query back, in an error page or in
    // a 200 answer that is not JSON.
    b.google_base = server.base_url();
    svc::set_translate_backends(b);
    auto echo = [](int status) {
        // status is copied into the inner lambda because the outer call has returned by the time
        // the server uses it.
        return [status](const FakeRequest& req) {
            return FakeResponse::text("you sent ?" + req.query.toString(QUrl::FullyDecoded).toUtf8(), status);
        };
    };
    int n = 0;
    for (int status : {400, 200, 500}) {
        answer(kGooglePath, echo(status));
        // messages now holds the unreachable case at index 0 and the echoes for 400, 200 and 500
        // at 1 to 3.
        messages << sorvane::testing::error_message_of<TranslateError>([&] { svc::translate(QString("x%1").arg(n++), cfg); });
    }
    // Shows that the echoed query really is part of the message, up to "key=". Without this the
    // check below would also pass if the body were simply dropped.
    EXPECT_TRUE(messages[1].startsWith("Google Translate request failed (400): you sent ?key="));
    for (const QString& m : messages) EXPECT_FALSE(m.contains(key)) << m.toStdString();
}

TEST_F(TranslateTest, ChatEndpointRequest) {
    answer(kChatPath, FakeResponse::json(chat_ok("\n\n  It's a cat.  \n")));
    cfg.translate_engine = "custom";
    struct Case {
        QString base;
        QString path;
    };
    // Slashes at the end of the base are removed before "/chat/completions" is added. A base that
    // already contains that path is not recognised and gets it a second time.
    const Case cases[] = {
        {server.base_url() + "/v1", kChatPath},
        {server.base_url() + "/v1/", kChatPath},
        {server.base_url() + "/v1///", kChatPath},
        {server.base_url() + "/v1/chat/completions", "/v1/chat/completions/chat/completions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base.toStdString());
        server.route("POST", c.path, FakeResponse::json(chat_ok("ok")));
        cfg.custom_llm_base_url = c.base;
        server.clear_requests();
        // The same text in every round, yet each round sees one request, so chat answers do not
        // come from the cache.
        EXPECT_EQ(svc::translate("猫だ", cfg), "ok");
        ASSERT_EQ(server.request_count(), 1);
        EXPECT_EQ(server.requests()[0].path, c.path);
    }

    cfg.custom_llm_base_url = server.base_url() + "/v1";
    answer(kChatPath, FakeResponse::json(chat_ok("\n\n  It's a cat.  \n")));
    server.clear_requests();
    struct Target {
        QString code;
        QString name;
    };
    // Two codes are written out as language names in the prompt; another code such as "pt-BR" is
    // put in as it is.
    for (const Target& t : {Target{"en", "English"}, Target{"ja", "Japanese"}, Target{"pt-BR", "pt-BR"}}) {
        // Chat answers have the blanks and newlines around them removed, unlike those of the other
        // two engines.
        EXPECT_EQ(svc::translate("猫だ", cfg, "auto", t.code), "It's a cat.");
        const FakeRequest req = server.requests().last();
        EXPECT_EQ(req.headers.value("content-type"), "application/json");
        EXPECT_FALSE(req.headers.contains("authorization"));
        const Json body = Json::parse(req.body.toStdString());
        ASSERT_EQ(body.size(), 2u);
        // "messages" sorts before "model", so finding "model" first shows that the body keeps the
        // order in which it was built.
        EXPECT_EQ(body.begin().key(), "model");
        EXPECT_EQ(body["model"], "local-model");
        const Json expected = Json::array({Json{
            {"role", "user"},
            {"content", ("Translate the following text to " + t.name +
                         ". Output only the translation, nothing else.\n\n猫だ")
                            .toStdString()}}});
        EXPECT_EQ(body["messages"], expected);
    }
    // Repeats are not cached.
    EXPECT_EQ(server.request_count(), 3);

    // The key is optional here. Without one the header is missing, as checked above, and with one
    // it is sent as a bearer token.
    cfg.custom_llm_api_key = "sk-local";
    svc::translate("猫だ", cfg);
    EXPECT_EQ(server.requests().last().headers.value("authorization"), "Bearer sk-local");
}

TEST_F(TranslateTest, GrammarGoesToTheChatEndpointWhateverTheEngine) {
    answer(kChatPath, FakeResponse::json(chat_ok("The particle は marks the topic.")));
    // DeepL is selected on purpose and has no answer registered, so the call can succeed only
    // through the chat endpoint.
    cfg.translate_engine = "deepl";
    EXPECT_EQ(svc::explain_grammar("猫は寝る", cfg), "The particle は marks the topic.");
    ASSERT_EQ(server.request_count(), 1);
    const Json body = Json::parse(server.requests()[0].body.toStdString());
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0]["role"], "system");
    const std::string system = body["messages"][0]["content"];
    // With a start position of 0, rfind can match nowhere but at the beginning, which makes this a
    // test for the prefix.
    EXPECT_EQ(system.rfind("You are a Japanese grammar tutor. Given a Japanese sentence,", 0), 0u);
    EXPECT_NE(system.find("Keep it concise -- a few short paragraphs or a short list, not an essay."), std::string::npos);
    EXPECT_EQ(body["messages"][1], (Json{{"role", "user"}, {"content", "猫は寝る"}}));

    // Not configured: the same message for grammar and for translation, and
    // nothing is sent. A base URL of blanks counts as set.
    const QString not_configured = "Custom LLM engine isn't configured. Add a base URL and model in Settings.";
    // Either value missing is enough to fail, and so is having neither.
    for (const auto& [base, model] : {std::pair<QString, QString>{"", "m"}, {"http://127.0.0.1:1", ""}, {"", ""}}) {
        cfg.custom_llm_base_url = base;
        cfg.custom_llm_model = model;
        cfg.translate_engine = "deepl";
        EXPECT_EQ(sorvane::testing::error_message_of<TranslateError>([&] { svc::explain_grammar("猫", cfg); }), not_configured);
        cfg.translate_engine = "custom";
        EXPECT_EQ(sorvane::testing::error_message_of<TranslateError>([&] { svc::translate("猫", cfg); }), not_configured);
        // The shared chat function is called directly as well, so the check has to hold there and
        // not just in its two callers.
        EXPECT_EQ(sorvane::testing::error_message_of<TranslateError>([&] { detail::call_custom_llm_chat({{"user", "猫"}}, cfg); }), not_configured);
    }
    EXPECT_EQ(server.request_count(), 1);
    // Blanks pass the check for an empty value, so the failure comes later, when the request
    // cannot be made.
    cfg.custom_llm_base_url = "   ";
    cfg.custom_llm_model = "m";
    EXPECT_TRUE(sorvane::testing::error_message_of<TranslateError>([&] { svc::explain_grammar("猫", cfg); }).startsWith("Couldn't reach the custom LLM endpoint: "));
}

// The chat endpoint does without the back-off of the other engines: a 429 is reported like other
// failures, after one request and no sleep.
TEST_F(TranslateTest, ChatEndpointFailures) {
    struct Case {
        FakeResponse response;
        QString message;  // a prefix when it ends in ": "
    };
    // As with the translation engines, an absent or empty list is "no response", while an entry
    // without a message or with content that is not a string is an unexpected one.
    const Case cases[] = {
        {FakeResponse::text("slow down", 429), "Custom LLM request failed (429): slow down"},
        {FakeResponse::text("oops", 500), "Custom LLM request failed (500): oops"},
        {FakeResponse::text("", 404), "Custom LLM request failed (404)"},
        {FakeResponse::json(R"({"choices": []})"), "Custom LLM returned no response."},
        {FakeResponse::json(R"({"id": "x"})"), "Custom LLM returned no response."},
        {FakeResponse::text("nope"), "Custom LLM returned an unexpected response: "},
        {FakeResponse::json(R"({"choices": [{"text": "x"}]})"), "Custom LLM returned an unexpected response: "},
        {FakeResponse::json(R"({"choices": [{"message": {"content": 5}}]})"),
         "Custom LLM returned an unexpected response: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        answer(kChatPath, c.response);
        server.clear_requests();
        const QString message = sorvane::testing::error_message_of<TranslateError>([&] { svc::explain_grammar("猫", cfg); });
        if (c.message.endsWith(": "))
            EXPECT_TRUE(message.startsWith(c.message) && message.size() > c.message.size()) << message.toStdString();
        else
            EXPECT_EQ(message, c.message);
        EXPECT_EQ(server.request_count(), 1);
    }
    EXPECT_TRUE(sleeps.empty());
}

// A broken or hostile server ends in the engine's own message: never a crash,
// a hang, the whole body in memory or a key on screen.
TEST_F(TranslateTest, HostileRepliesEndInTheEnginesMessages) {
    using sorvane::testing::Hostile;
    // Has to remain a named local for the whole test. The slow answers below end when a time limit
    // runs out, for three engines in turn.
    sorvane::testing::ShortTimeLimits short_limits;
    // Gives the chat engine a key too, so the Echo case has something to look for with all three
    // engines.
    cfg.custom_llm_api_key = "CHAT-SECRET-TOKEN";
    const struct {
        QString engine;
        QString path;
        QString unreadable;
        QString unreached;
        QString key;
    } engines[] = {
        {"deepl", kDeeplPath, "DeepL returned an unexpected response: ", "Couldn't reach DeepL: ", cfg.deepl_api_key},
        {"google", kGooglePath, "Google Translate returned an unexpected response: ",
         "Couldn't reach Google Translate: ", cfg.google_translate_api_key},
        {"custom", kChatPath, "Custom LLM returned an unexpected response: ",
         "Couldn't reach the custom LLM endpoint: ", cfg.custom_llm_api_key},
    };
    // Runs on across the engines, so the texts never repeat.
    int n = 0;
    for (const auto& e : engines) {
        for (const auto& h : sorvane::testing::kHostileReplies) {
            SCOPED_TRACE(e.engine.toStdString() + " " + h.name);
            // kind is copied because the route stays registered after this round of the loop.
            answer(e.path, [kind = h.kind](const FakeRequest& r) { return hostile_answer(kind, r); });
            cfg.translate_engine = e.engine;
            // The server's counter is not reset between cases, so the Huge case works with the
            // difference.
            const qint64 filler_before = server.filler_sent();
            const QString message = sorvane::testing::error_message_of<TranslateError>(
                [&] { svc::translate(QString("text %1").arg(n++), cfg); });
            switch (h.kind) {
            case Hostile::Nested: EXPECT_TRUE(message.startsWith(e.unreadable)) << message.toStdString(); break;
            case Hostile::Huge:
                // The size limit counts as a failure to reach the service and not as an unreadable
                // answer, and so does the time limit in the next case.
                EXPECT_TRUE(message.startsWith(e.unreached + "the answer is larger than")) << message.toStdString();
                // A message alone would not prove much: the count of bytes sent shows that the
                // client stopped reading early and did not take in the whole body.
                EXPECT_LT(server.filler_sent() - filler_before, sorvane::testing::kHugeSentBound);
                break;
            case Hostile::Drip:
                EXPECT_TRUE(message.startsWith(e.unreached + "no complete answer within")) << message.toStdString();
                break;
            case Hostile::Echo:
                // The stars show that the echoed text is quoted with the key masked. The second
                // check alone would also pass if the answer were left out.
                EXPECT_TRUE(message.contains("***")) << message.toStdString();
                EXPECT_FALSE(message.contains(e.key)) << message.toStdString();
                break;
            }
        }
    }
}
