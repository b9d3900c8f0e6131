/*
 * Sends real requests with http_send() to a scripted FakeHttpServer and checks both ends: the
 * response or error the caller gets, and the requests the server recorded. An HTTP status, even
 * 500, comes back as an HttpResponse, while a call without a complete, acceptable answer throws
 * HttpTransportError, whose flags tell a timeout from a body that is too large. Routes have to be
 * in place before the request that uses them. The last two tests need no server and check how
 * texts are masked and shortened for error messages.
 */
#include "services/http_client.h"
#include "support/test_helpers.h"
#include "support/fake_http_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QNetworkReply>
#include <QTcpServer>
#include <QThread>
#include <gtest/gtest.h>

using sorvane::services::form_encode;
using sorvane::services::form_post;
using sorvane::services::http_send;
using sorvane::services::HttpFields;
using sorvane::services::HttpRequest;
using sorvane::services::HttpResponse;
using sorvane::services::HttpTransportError;
using sorvane::testing::FakeHttpServer;
using sorvane::testing::FakeRequest;
using sorvane::testing::FakeResponse;

namespace {

// A loopback port with nothing listening on it.

}  // namespace

TEST(HttpClient, SendsFieldsHeadersAndReadsTheAnswer) {
    FakeHttpServer server;
    server.route("POST", "/echo", [](const FakeRequest&) {
        FakeResponse r = FakeResponse::text("answer \xE6\x97\xA5\xE6\x9C\xAC", 201);
        r.headers.emplaceBack("X-Thing", "42");
        return r;
    });
    // The values hold the characters that form encoding itself uses, a literal %20, Japanese text
    // and an empty value. Encoding left out or done twice would change what the server decodes.
    const HttpFields fields{{"text", "a+b & c=d %20 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"}, {"empty", ""}, {"n", "1"}};
    HttpRequest request = form_post(QUrl(server.base_url() + "/echo"), fields, 5);
    // Sent unescaped, the & would end the value early and the server would see only "k+y/=".
    request.query = {{"key", "k+y/=&?"}};
    request.headers.emplaceBack("Authorization", "Token abc");

    const HttpResponse resp = http_send(request);
    EXPECT_EQ(resp.status, 201);
    // Header names are matched without regard to case: the server sends X-Thing, and it is found
    // as x-thing and as X-THING.
    EXPECT_EQ(resp.header("x-thing"), "42");
    EXPECT_TRUE(resp.has_header("X-THING"));
    EXPECT_FALSE(resp.has_header("Retry-After"));
    EXPECT_EQ(resp.text(), QString::fromUtf8("answer \xE6\x97\xA5\xE6\x9C\xAC"));

    ASSERT_EQ(server.request_count(), 1);
    // The copy is taken only after the count is asserted, since first() on an empty list is not
    // allowed.
    const FakeRequest got = server.requests().first();
    EXPECT_EQ(got.method, "POST");
    EXPECT_EQ(got.query.queryItemValue("key", QUrl::FullyDecoded), "k+y/=&?");
    EXPECT_EQ(got.headers.value("authorization"), "Token abc");
    EXPECT_EQ(got.headers.value("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(got.form_fields(), fields);
    EXPECT_EQ(got.body, form_encode(fields));
}

TEST(HttpClient, EveryHttpStatusIsAResponse) {
    FakeHttpServer server;
    for (int status : {204, 400, 401, 403, 404, 429, 456, 500, 503}) {
        SCOPED_TRACE(status);
        server.route("GET", "/s", FakeResponse::text("body " + QByteArray::number(status), status));
        HttpRequest request;
        request.url = QUrl(server.base_url() + "/s");
        request.timeout_seconds = 5;
        const HttpResponse resp = http_send(request);
        EXPECT_EQ(resp.status, status);
        // A 204 answer has no body by definition, so whatever the route was given is not expected
        // to arrive.
        if (status != 204) {
            EXPECT_EQ(resp.body, "body " + QByteArray::number(status));
        }
    }
}

TEST(HttpClient, NoAnswerThrowsWithoutTheAddress) {
    FakeHttpServer server;
    FakeResponse slow = FakeResponse::text("late");
    // Ten times the 0.3 s limit used below, so this route can only end in a timeout.
    slow.delay_ms = 3000;
    server.route("GET", "/slow", slow);
    FakeResponse dropped;
    dropped.drop = true;
    server.route("GET", "/drop", dropped);

    struct Case {
        const char* name;
        QString url;
        bool timed_out;
        bool bad_address;  // refused before any connection is tried
    };
    const QString refused = QStringLiteral("http://127.0.0.1:%1").arg(sorvane::testing::closed_local_port());
    const Case cases[] = {
        {"refused", refused + "/x", false, false},
        {"dropped", server.base_url() + "/drop", false, false},
        {"timed out", server.base_url() + "/slow", true, false},
        {"not http", "ftp-ish:/nowhere", false, true},
        {"file URL", QUrl::fromLocalFile(QDir::temp().filePath("x.mp3")).toString(), false, true},
        {"http without a host", "http:/clips/x.mp3", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        request.url = QUrl(c.url);
        // The key travels in the query, so an error text that quoted the URL would show it and
        // fail the checks on the message below.
        request.query = {{"key", "SECRET-KEY-123"}};
        request.timeout_seconds = 0.3;
        try {
            http_send(request);
            // This records a failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const HttpTransportError& e) {
            EXPECT_EQ(e.timed_out(), c.timed_out);
            // The addresses that are refused up front share one error code. For the other cases
            // only the timeout flag and the message are checked.
            if (c.bad_address) {
                EXPECT_EQ(e.network_error(), QNetworkReply::ProtocolUnknownError);
            }
            EXPECT_FALSE(e.message().isEmpty());
            EXPECT_FALSE(e.message().contains("SECRET")) << e.what();
            EXPECT_FALSE(e.message().contains("127.0.0.1")) << e.what();
        }
    }
}

TEST(HttpClient, EachWaitHasItsOwnTimeLimit) {
    // Three answers that each take most of the limit: the limit bounds each
    // wait, not the calls together, and a live connection is reused.
    FakeHttpServer server;
    FakeResponse r = FakeResponse::text("ok");
    r.delay_ms = 400;
    server.route("GET", "/a", r);
    HttpRequest request;
    request.url = QUrl(server.base_url() + "/a");
    request.timeout_seconds = 1.0;
    // Together the calls take at least 3 x 400 = 1200 ms, past the limit of 1000 ms, so a limit
    // running on from call to call would fail the third one.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(http_send(request).status, 200);
}

TEST(HttpClient, RedirectsFollowedOnlyWhenAsked) {
    FakeHttpServer server;
    FakeResponse moved = FakeResponse::text("", 302);
    moved.headers.emplaceBack("Location", (server.base_url() + "/there").toUtf8());
    server.route("GET", "/here", moved);
    server.route("GET", "/there", FakeResponse::text("arrived"));

    HttpRequest request;
    request.url = QUrl(server.base_url() + "/here");
    request.timeout_seconds = 5;
    // No option is set here, which shows that following redirects is the default.
    EXPECT_EQ(http_send(request).body, "arrived");

    // With following off, the 302 is itself the answer, and its Location comes back as the server
    // sent it.
    request.follow_redirects = false;
    const HttpResponse resp = http_send(request);
    EXPECT_EQ(resp.status, 302);
    EXPECT_EQ(resp.header("Location"), (server.base_url() + "/there").toUtf8());
}

TEST(HttpClient, WorksOnAThreadWithoutEventLoop) {
    FakeHttpServer server;
    server.route("GET", "/w", FakeResponse::text("from worker"));
    QList<QByteArray> bodies;
    // QThread::create() runs the function without starting an event loop, so http_send() has to do
    // its own waiting for the network.
    QThread* worker = QThread::create([&] {
        HttpRequest request;
        request.url = QUrl(server.base_url() + "/w");
        request.timeout_seconds = 5;
        // The second call shows that whatever the first one left behind on this thread does not
        // get in the way.
        for (int i = 0; i < 2; ++i) bodies.append(http_send(request).body);
    });
    worker->start();
    // `bodies` has no lock: the worker fills it, and the test reads it only once the thread has
    // ended.
    ASSERT_TRUE(sorvane::testing::joined(*worker));
    delete worker;
    EXPECT_EQ(bodies, (QList<QByteArray>{"from worker", "from worker"}));
}

// The credential goes with a redirect on the same origin only: another host
// (here "localhost" for the second server) must never see the key.
TEST(HttpClient, RedirectKeepsTheCredentialOnItsOwnOrigin) {
    FakeHttpServer other;
    other.route("GET", "/there", FakeResponse::text("elsewhere"));
    FakeHttpServer server;
    server.route("GET", "/there", FakeResponse::text("here"));
    // Both servers answer /there, so each case ends with 200. Only the recorded requests tell
    // where the redirect led and whether the key went along.
    const struct {
        const char* name;
        QString location;
        bool keeps_key;
    } cases[] = {
        {"same origin", server.base_url() + "/there", true},
        {"relative", "/there", true},
        {"other host", QString("http://localhost:%1/there").arg(other.port()), false},
        {"other port", other.base_url() + "/there", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The requests are counted per case, so those of the case before must go first.
        server.clear_requests();
        other.clear_requests();
        FakeResponse moved = FakeResponse::text("", 302);
        moved.headers.emplaceBack("Location", c.location.toUtf8());
        server.route("GET", "/here", moved);

        HttpRequest request;
        request.url = QUrl(server.base_url() + "/here");
        request.headers.emplaceBack("Authorization", "Bearer secret");
        request.timeout_seconds = 5;
        EXPECT_EQ(http_send(request).status, 200);

        // The first server also recorded the request for /here, which mid(1) drops. The second
        // server sees nothing but the redirected request.
        const QList<FakeRequest> arrived = c.keeps_key ? server.requests().mid(1) : other.requests();
        ASSERT_EQ(arrived.size(), 1);
        EXPECT_EQ(arrived.front().path, "/there");
        // A header that did not arrive reads as an empty value here, which is what the cases
        // without the key expect.
        EXPECT_EQ(arrived.front().headers.value("authorization"), c.keeps_key ? "Bearer secret" : "");
    }
}

TEST(HttpClient, PostRedirectedBy303ArrivesAsGet) {
    FakeHttpServer server;
    FakeResponse moved = FakeResponse::text("", 303);
    moved.headers.emplaceBack("Location", "/result");
    server.route("POST", "/submit", moved);
    // /result is registered for GET only, so a redirect that repeated the POST would not find this
    // answer.
    server.route("GET", "/result", FakeResponse::text("done"));
    const HttpResponse resp = http_send(form_post(QUrl(server.base_url() + "/submit"), {{"a", "1"}}, 5));
    EXPECT_EQ(resp.body, "done");
    // The first request is the POST and the second the redirected GET. The count is asserted
    // because at(1) needs both.
    ASSERT_EQ(server.request_count(), 2);
    EXPECT_TRUE(server.requests().at(1).body.isEmpty());
}

TEST(HttpClient, BodyPastTheLimitEndsTheCall) {
    FakeHttpServer server;
    server.route("GET", "/declared", FakeResponse::text(QByteArray(2000, 'a')));  // with Content-Length
    FakeResponse streamed = FakeResponse::text("");
    // Far too much to be read to the end, and without a declared length the limit can only be
    // noticed by counting what arrives.
    streamed.filler_bytes = qint64(1) << 30;  // chunked, no length
    server.route("GET", "/streamed", streamed);
    server.route("GET", "/fits", FakeResponse::text(QByteArray(1000, 'a')));
    FakeResponse chunked = FakeResponse::text("head");
    // With the four bytes of "head" this makes 4 + 996 = 1000 bytes, exactly the limit, which
    // still passes.
    chunked.filler_bytes = 996;
    server.route("GET", "/chunked", chunked);

    const struct {
        const char* path;
        QByteArray body;  // empty: too large
    } cases[] = {
        {"/declared", {}},
        {"/streamed", {}},
        {"/fits", QByteArray(1000, 'a')},
        {"/chunked", "head" + QByteArray(996, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        HttpRequest request;
        request.url = QUrl(server.base_url() + c.path);
        request.timeout_seconds = 5;
        request.max_body_bytes = 1000;
        try {
            // A case marked as too large fails here if the call returns a body instead of
            // throwing.
            EXPECT_EQ(http_send(request).body, c.body);
        } catch (const HttpTransportError& e) {
            EXPECT_TRUE(c.body.isEmpty()) << e.what();
            EXPECT_TRUE(e.too_large()) << e.what();
        }
    }
    // Read as it came: the stream stopped near the limit, not at 1 GiB.
    EXPECT_LT(server.filler_sent(), 32 * 1024 * 1024);
}

TEST(HttpClient, DripFedAnswerEndsAtTheDeadline) {
    FakeHttpServer server;
    FakeResponse drip = FakeResponse::text(QByteArray(1000, 'a'));
    // 1000 bytes at 20 ms each take about 20 s. As something arrives every 20 ms, a limit of 0.2 s
    // on the silence between bytes would never strike.
    drip.drip_ms = 20;  // each byte well within the wait, the whole far past it
    server.route("GET", "/drip", drip);
    HttpRequest request;
    request.url = QUrl(server.base_url() + "/drip");
    request.timeout_seconds = 0.2;
    QElapsedTimer clock;
    clock.start();
    try {
        http_send(request);
        ADD_FAILURE() << "no error";
    } catch (const HttpTransportError& e) {
        EXPECT_TRUE(e.timed_out());
        // The whole answer gets three times the timeout: 3 x 0.2 s = 0.6 s.
        EXPECT_EQ(e.message(), "no complete answer within 0.6 s");
    }
    // Generous for a slow machine, yet well below the 20 s that the full answer would take.
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST(HttpClient, SecretsAreMaskedAsSentAndEncoded) {
    using sorvane::services::mask_secrets;
    // A secret is hidden in its percent-encoded form as well: "a/b" also covers "a%2Fb". An empty
    // secret has to be passed over, since an empty search text matches everywhere.
    const struct {
        QString text;
        QStringList secrets;
        QString masked;
    } cases[] = {
        {"Authorization: DeepL-Auth-Key k:fx", {"k:fx"}, "Authorization: DeepL-Auth-Key ***"},
        {"?key=a%2Fb&q=1 and a/b", {"a/b"}, "?key=***&q=1 and ***"},
        {"Bearer t1, Bearer t2", {"t1", "t2"}, "Bearer ***, Bearer ***"},
        {"nothing to hide", {"", "absent"}, "nothing to hide"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_secrets(c.text, c.secrets), c.masked) << c.text.toStdString();
}

// A peer's text in an error is one line of at most a few hundred code
// points, masked before it is cut, and an empty one leaves no bare colon.
TEST(HttpClient, PeerTextInErrorsIsMaskedCutAndNeverEmpty) {
    using sorvane::services::PEER_TEXT_MAX_CHARS;
    const QString what = "Engine failed (400)";
    const QString many_e(7'000'000, u'E');
    // The ellipsis comes on top of the limit, so a text that was cut is one character longer than
    // PEER_TEXT_MAX_CHARS.
    const QString cut_e = QString(PEER_TEXT_MAX_CHARS, u'E') + u'\u2026';
    const QString clef = QString::fromUcs4(U"\U0001D11E");  // two UTF-16 units, one code point
    QString clefs;
    // One code point more than the limit, but twice as many UTF-16 units. The expected text keeps
    // 2 * PEER_TEXT_MAX_CHARS units, so no pair is split.
    for (int i = 0; i < PEER_TEXT_MAX_CHARS + 1; ++i) clefs += clef;
    // In the case across the cut the key starts four characters before the limit. Cutting first
    // would leave "KEY-" in the text. Masking first makes it PEER_TEXT_MAX_CHARS - 4 + 3
    // characters, which fits, so no ellipsis follows.
    const QString key = "KEY-0123456789";
    const struct {
        const char* name;
        QString what;
        QString peer;
        QString expected;
    } cases[] = {
        {"short", what, "bad request", what + ": bad request"},
        {"empty", what, "", what},
        {"white space only", what, " \r\n\t ", what},
        {"lines made one", what, "line one\r\n\n  line two ", what + ": line one line two"},
        {"seven million characters", what, many_e, what + ": " + cut_e},
        {"deep nesting", what, QString(100'000, u'[') + QString(100'000, u']'),
         what + ": " + QString(PEER_TEXT_MAX_CHARS, u'[') + u'\u2026'},
        {"exactly the limit", what, QString(PEER_TEXT_MAX_CHARS, u'E'), what + ": " + QString(PEER_TEXT_MAX_CHARS, u'E')},
        {"cut by code points", what, clefs, what + ": " + clefs.left(2 * PEER_TEXT_MAX_CHARS) + u'\u2026'},
        {"a key across the cut", what, QString(PEER_TEXT_MAX_CHARS - 4, u'x') + key,
         what + ": " + QString(PEER_TEXT_MAX_CHARS - 4, u'x') + "***"},
        {"no lead", "", "  the peer's own words ", "the peer's own words"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sorvane::services::peer_error_text(c.what, c.peer, {key}), c.expected) << c.name;
}
