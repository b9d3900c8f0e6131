/*
 * Checks the upload of a job and its pages to a dashboard by sending it to a fake local HTTP
 * server and comparing the requests recorded there. sync_job sends the metadata of the struct it
 * is given, while sync_pages looks up the archived pages by that struct's id. Both tell a sync
 * that is not set up from one that failed. While a fixture test runs, a message handler collects
 * the upload's warnings, so tests can check which failures are reported; afterwards none of them
 * may contain the token.
 */
#include "manga/dashboard_sync.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMutex>
#include <QTimer>
#include <QStringList>

#include "core/config.h"
#include "page_fixtures.h"
#include "services/http_client.h"
#include "support/fake_http_server.h"
#include "support/qt_printers.h"
#include "support/test_helpers.h"

namespace archive = sorvane::stores::batch_archive;
namespace ds = sorvane::manga::dashboard_sync;
using sorvane::core::Config;
using sorvane::testing::block;
using sorvane::testing::FakeHttpServer;
using sorvane::testing::FakeRequest;
using sorvane::testing::FakeResponse;
using sorvane::testing::filled;
using sorvane::testing::PageFolder;

namespace {

// Searched for in the collected warnings after each fixture test, so it has to be a text that no
// ordinary message contains.
const QString kToken = QStringLiteral("tok-sekret-123");

// Warnings of the upload's logging category, collected while a test runs.
QMutex warnings_mutex;
// Points to the list of the running test and is null between tests. Guarded by the mutex above.
QStringList* warnings_sink = nullptr;
// The handler that was in place at SetUp; it gets the messages the collector does not handle and
// is put back in TearDown.
QtMessageHandler previous_handler = nullptr;

// Qt may call a message handler from any thread, hence the mutex. Messages of the upload's
// category end here whatever their level, but only warnings are stored.
void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (context.category && QByteArray(context.category) == "sorvane2.dashboard_sync") {
        QMutexLocker lock(&warnings_mutex);
        if (warnings_sink && type == QtWarningMsg) warnings_sink->append(message);
        return;
    }
    previous_handler(type, context, message);
}

// headers is the raw header block without the blank line that ends it, and content holds the bytes
// exactly as sent.
struct Part {
    QByteArray headers;
    QByteArray content;
};

// The parts of a multipart/form-data request, in order.
QList<Part> multipart_parts(const FakeRequest& request) {
    // Anything malformed gives an empty list, so the caller's check of the part count fails
    // instead of later checks reading nonsense.
    const QByteArray type = request.headers.value("content-type");
    const QByteArray marker = "boundary=";
    const int at = type.indexOf(marker);
    if (!type.startsWith("multipart/form-data") || at < 0) return {};
    // Takes the whole rest of the header, so the boundary must stand last and without quotes.
    const QByteArray boundary = "--" + type.mid(at + marker.size());
    // Every part sits between "\r\n--boundary\r\n" and the next "\r\n--boundary".
    const QByteArray body = "\r\n" + request.body;
    // The line break put in front of the body makes the first boundary look like the others, so it
    // needs no special case.
    const QByteArray separator = "\r\n" + boundary;
    // The closing boundary ends in two dashes; a body that was cut short lacks it.
    if (!body.endsWith(separator + "--\r\n")) return {};
    QList<Part> parts;
    qsizetype pos = body.indexOf(separator + "\r\n");
    while (pos >= 0) {
        // Skips the separator and the line break after it; the part then runs up to the next
        // separator.
        const qsizetype start = pos + separator.size() + 2;
        const qsizetype next = body.indexOf(separator, start);
        const QByteArray whole = body.mid(start, next - start);
        // The first blank line ends the headers. Later ones belong to the content, which may be
        // binary.
        const qsizetype split = whole.indexOf("\r\n\r\n");
        if (split < 0) return {};
        parts.append({whole.left(split), whole.mid(split + 4)});
        // A line break after the separator means another part follows. After the closing one come
        // dashes, and -1 ends the loop.
        pos = body.mid(next, separator.size() + 2) == separator + "\r\n" ? next : -1;
    }
    return parts;
}

class DashboardSync : public ::testing::Test {
protected:
    void SetUp() override {
        QMutexLocker lock(&warnings_mutex);
        // The sink is set before the handler goes in, so the collector has a list from its first
        // message on.
        warnings_sink = &warnings_;
        previous_handler = qInstallMessageHandler(collect);
    }
    void TearDown() override {
        // Goes first, so that nothing is added to the list while it is checked below.
        qInstallMessageHandler(previous_handler);
        // The scale is shared by the process; a test that shortened the time limits must not pass
        // that on.
        sorvane::services::detail::set_time_scale(1.0);
        QMutexLocker lock(&warnings_mutex);
        warnings_sink = nullptr;
        for (const QString& warning : warnings_) EXPECT_FALSE(warning.contains(kToken)) << warning.toStdString();
    }

    Config config(const QString& url) const {
        Config cfg;
        cfg.dashboard_url = url;
        cfg.dashboard_sync_token = kToken;
        return cfg;
    }

    // Describes 4 pages, 3 completed and 1 failed, without needing an archive entry. The title
    // comes from the last part of the folder path, which holds non-ASCII characters to exercise
    // the escaping.
    archive::BatchJob job(qint64 id = 7) const {
        return {id, QStringLiteral("/home/u/manga/第1巻"), QStringLiteral("2026-03-01T09:30:00+00:00"), "done", 4, 3, 1};
    }

    QStringList warnings() const {
        QMutexLocker lock(&warnings_mutex);
        return warnings_;
    }

    FakeHttpServer server;
    QStringList warnings_;
};

TEST_F(DashboardSync, NothingIsSentWithoutAddressAndToken) {
    const qint64 id = archive::create_job("/tmp/x", 1);
    PageFolder folder;
    archive::add_page(id, folder.write("a.png", filled(20, 20, Qt::white)), 0, {});
    for (const auto& [url, token] : {std::pair{server.base_url(), QString()}, std::pair{QString(), kToken}}) {
        Config cfg;
        cfg.dashboard_url = url;
        cfg.dashboard_sync_token = token;
        // An empty optional means the sync is not set up, as opposed to false for an upload that
        // was not confirmed.
        EXPECT_EQ(ds::sync_job(cfg, job(id)), std::nullopt);
        EXPECT_EQ(ds::sync_pages(cfg, job(id)), std::nullopt);
    }
    // Blanks count as set.
    server.set_fallback([](const FakeRequest&) { return FakeResponse::json(R"({"ok": true})"); });
    Config blank = config(server.base_url());
    blank.dashboard_sync_token = " ";
    EXPECT_EQ(ds::sync_job(blank, job(id)), true);
    // The one request is that of the blank token, so the four calls before it sent nothing.
    EXPECT_EQ(server.request_count(), 1);
    EXPECT_TRUE(warnings().isEmpty());
}

TEST_F(DashboardSync, JobUploadSendsTheMetadataOnce) {
    server.route("POST", "/api/sync/jobs", FakeResponse::json(R"({"ok": true})"));
    EXPECT_EQ(ds::sync_job(config(server.base_url()), job()), true);
    ASSERT_EQ(server.request_count(), 1);
    const FakeRequest request = server.requests().first();
    EXPECT_EQ(request.headers.value("authorization"), "Bearer " + kToken.toUtf8());
    EXPECT_EQ(request.headers.value("content-type"), "application/json");
    EXPECT_EQ(request.body,
              R"({"local_job_id": 7, "title": "\u7b2c1\u5dfb", "status": "done", "total_pages": 4, )"
              R"("completed_pages": 3, "failed_pages": 1, "created_at": "2026-03-01T09:30:00+00:00"})");
}

TEST_F(DashboardSync, TrailingSlashesAndPrefixesOfTheAddress) {
    server.set_fallback([](const FakeRequest&) { return FakeResponse::json(R"({"ok": true})"); });
    const qint64 id = archive::create_job("/tmp/x", 1);
    PageFolder folder;
    archive::add_page(id, folder.write("a.png", filled(20, 20, Qt::white)), 0, {});
    struct Case {
        QString suffix;
        QString prefix;
    };
    // Slashes at the end are cut, however many there are, but a path before them stays: "/dash/"
    // leads to "/dash/api/sync/jobs".
    for (const Case& c : {Case{"", ""}, Case{"/", ""}, Case{"//", ""}, Case{"/dash/", "/dash"}}) {
        server.clear_requests();
        const Config cfg = config(server.base_url() + c.suffix);
        EXPECT_EQ(ds::sync_job(cfg, job(id)), true);
        // One page is archived, so the result is 1 of 1; the counts in the job struct play no part
        // in it.
        EXPECT_EQ(ds::sync_pages(cfg, job(id)), (ds::PagesResult{1, 1}));
        const QList<FakeRequest> requests = server.requests();
        ASSERT_EQ(requests.size(), 2) << c.suffix.toStdString();
        EXPECT_EQ(requests[0].path, c.prefix + "/api/sync/jobs");
        EXPECT_EQ(requests[1].path, c.prefix + QStringLiteral("/api/sync/jobs/%1/pages/0").arg(id));
    }
}

TEST_F(DashboardSync, OnlyA200WithATruthyOkConfirms) {
    struct Case {
        int status;
        QByteArray body;
        bool expected;
        bool warned;
    };
    // Any non-zero or non-empty ok confirms, even [0]. A well-formed refusal is not worth a
    // warning. The same HTML gives none with status 500 but one with 200, where a JSON object was
    // due; an array in its place is treated like the HTML.
    const Case cases[] = {
        {200, R"({"ok": true})", true, false},
        {200, R"({"ok": 1})", true, false},
        {200, R"({"ok": 0.5})", true, false},
        {200, R"({"ok": "yes"})", true, false},
        {200, R"({"ok": [0]})", true, false},
        {200, R"({"ok": {"a": 1}})", true, false},
        {201, R"({"ok": true})", false, false},
        {200, R"({"ok": false})", false, false},
        {200, R"({"ok": 0})", false, false},
        {200, R"({"ok": ""})", false, false},
        {200, R"({"ok": []})", false, false},
        {200, R"({"ok": {}})", false, false},
        {200, R"({"ok": null})", false, false},
        {200, R"({"done": true})", false, false},
        {500, "<html>error</html>", false, false},
        {200, "<html>error</html>", false, true},
        {200, R"([{"ok": true}])", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body.toStdString() + " " + std::to_string(c.status));
        server.route("POST", "/api/sync/jobs", FakeResponse::json(c.body, c.status));
        warnings_.clear();
        EXPECT_EQ(ds::sync_job(config(server.base_url()), job(12)), c.expected);
        const QStringList got = warnings();
        ASSERT_EQ(got.size(), c.warned ? 1 : 0);
        if (c.warned) {
            EXPECT_TRUE(got.first().startsWith("Dashboard sync failed for job 12"));
        }
    }
}

TEST_F(DashboardSync, RedirectsAreNotFollowed) {
    // A 307 asks the client to repeat the POST at the new address. Following it would show up as a
    // second request and as a confirmed upload.
    FakeResponse moved = FakeResponse::json(R"({"ok": true})", 307);
    moved.headers.append({"Location", (server.base_url() + "/elsewhere").toUtf8()});
    server.route("POST", "/api/sync/jobs", moved);
    server.route("POST", "/elsewhere", FakeResponse::json(R"({"ok": true})"));
    EXPECT_EQ(ds::sync_job(config(server.base_url()), job()), false);
    EXPECT_EQ(server.request_count(), 1);
    EXPECT_TRUE(warnings().isEmpty());
}

TEST_F(DashboardSync, UnreachableDashboardGivesFalseAndOneWarning) {
    // Nothing listens on this port, so the connection itself fails and no HTTP status comes back.
    // Unlike a refusal by the server, this is warned about.
    const quint16 port = sorvane::testing::closed_local_port();
    EXPECT_EQ(ds::sync_job(config(QStringLiteral("http://127.0.0.1:%1").arg(port)), job(3)), false);
    const QStringList got = warnings();
    ASSERT_EQ(got.size(), 1);
    EXPECT_TRUE(got.first().startsWith("Dashboard sync failed for job 3"));
}

TEST_F(DashboardSync, TheTokenGoesOnlyOverHttpsOrToThisComputer) {
    server.set_fallback([](const FakeRequest&) { return FakeResponse::json(R"({"ok": true})"); });
    const qint64 id = archive::create_job("/tmp/x", 2);
    PageFolder folder;
    archive::add_page(id, folder.write("a.png", filled(20, 20, Qt::white)), 0, {});
    archive::add_page(id, folder.write("b.png", filled(20, 20, Qt::white)), 1, {});
    // 0.0.0.0 reaches this computer's listeners, so a request would show up.
    const Config plain = config(QStringLiteral("http://0.0.0.0:%1").arg(server.port()));
    // Plain http to an address that does not count as this computer is turned down before anything
    // is sent: false for the job, 0 of 2 for its pages.
    EXPECT_EQ(ds::sync_job(plain, job(id)), false);
    EXPECT_EQ(ds::sync_pages(plain, job(id)), (ds::PagesResult{0, 2}));
    EXPECT_EQ(server.request_count(), 0);
    // One warning for each of the two calls, not one per page.
    EXPECT_EQ(warnings().size(), 2);
    for (const QString& url : {QStringLiteral("http://localhost:%1"), QStringLiteral("http://[::1]:%1")}) {
        warnings_.clear();
        // A refused IPv6 connection is fine here: the request was allowed.
        ds::sync_job(config(url.arg(server.port())), job(id));
        for (const QString& w : warnings()) EXPECT_FALSE(w.contains("skipped")) << w.toStdString();
    }
}

TEST_F(DashboardSync, EveryArchivedPageIsSentWithItsBadgedImageAndLines) {
    server.set_fallback([](const FakeRequest&) { return FakeResponse::json(R"({"ok": true})"); });
    PageFolder folder;
    const qint64 id = archive::create_job(folder.path(""), 4);
    // Stored bottom first: the upload sends reading order.
    archive::add_page(id, folder.write("p0.png", filled(300, 400, Qt::white)), 0,
                      {block(10, 300, 40, 20, "下", "below"), block(10, 10, 40, 20, "吹き出し", "bubble 😀")});
    archive::add_page(id, folder.write("p1.png", filled(50, 60, Qt::white)), 1, {});
    // Leaves a gap in the indexes: requests go out for 0, 1 and 3, and the total is 3, not the 4
    // the job was created with.
    archive::mark_page_failed(id, folder.path("p2.png"), 2, "OcrError: no");
    archive::add_page(id, folder.write("p3.png", filled(70, 80, Qt::white)), 3, {block(1, 2, 3, 4, "x", "")});

    EXPECT_EQ(ds::sync_pages(config(server.base_url()), job(id)), (ds::PagesResult{3, 3}));
    const QList<FakeRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 3);
    const int indexes[] = {0, 1, 3};
    const QSize sizes[] = {{300, 400}, {50, 60}, {70, 80}};
    const QByteArray lines[] = {
        R"([{"text": "\u5439\u304d\u51fa\u3057", "translation": "bubble \ud83d\ude00", "rect": [10, 10, 40, 20]}, )"
        R"({"text": "\u4e0b", "translation": "below", "rect": [10, 300, 40, 20]}])",
        "[]",
        R"([{"text": "x", "translation": "", "rect": [1, 2, 3, 4]}])",
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const FakeRequest& r = requests[i];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, QStringLiteral("/api/sync/jobs/%1/pages/%2").arg(id).arg(indexes[i]));
        EXPECT_EQ(r.headers.value("authorization"), "Bearer " + kToken.toUtf8());
        const QList<Part> parts = multipart_parts(r);
        ASSERT_EQ(parts.size(), 2);
        EXPECT_EQ(parts[0].headers, R"(Content-Disposition: form-data; name="lines")");
        EXPECT_EQ(parts[0].content, lines[i]);
        EXPECT_EQ(parts[1].headers, QByteArray(R"(Content-Disposition: form-data; name="image"; filename="page)") +
                                        QByteArray::number(indexes[i]) + ".png\"\r\nContent-Type: image/png");
        QImage sent;
        ASSERT_TRUE(sent.loadFromData(parts[1].content, "PNG"));
        // The image keeps its size, so the rectangles sent with it still fit its pixels.
        EXPECT_EQ(sent.size(), sizes[i]);
    }
    // The first page carries its badges: left of the first block's corner
    // (beside the white digit) is the badge, not the white page.
    const QImage first = QImage::fromData(multipart_parts(requests[0])[1].content, "PNG");
    EXPECT_LT(first.pixelColor(4, 10).lightness(), 128);
    // A point far from both blocks must keep the white of the page.
    EXPECT_EQ(first.pixelColor(150, 200).lightness(), 255);
}

TEST_F(DashboardSync, AFailedPageDoesNotStopTheOthers) {
    sorvane::services::detail::set_time_scale(0.05);  // 10 s becomes 0.5 s
    server.set_fallback([](const FakeRequest& r) {
        FakeResponse answer = FakeResponse::json(R"({"ok": true})");
        // Three seconds is well past the shortened limit of half a second, so page 1 times out.
        if (r.path.endsWith("/pages/1")) answer.delay_ms = 3000;
        if (r.path.endsWith("/pages/2")) answer = FakeResponse::json(R"({"ok": false})");
        return answer;
    });
    PageFolder folder;
    const qint64 id = archive::create_job(folder.path(""), 5);
    for (int i = 0; i < 4; ++i)
        archive::add_page(id, folder.write(QStringLiteral("%1.png").arg(i), filled(20, 20, Qt::white)), i, {});
    // The file of page 4 is gone: nothing to send.
    archive::add_page(id, folder.path("gone.png"), 4, {});

    // Pages 0 and 3 are confirmed, which makes 2 of 5. Page 1 times out, page 2 is answered with a
    // refusal, and page 4 cannot be read but still counts in the total.
    EXPECT_EQ(ds::sync_pages(config(server.base_url()), job(id)), (ds::PagesResult{2, 5}));
    QStringList paths;
    for (const FakeRequest& r : server.requests()) paths << r.path.section('/', -1);
    EXPECT_EQ(paths, (QStringList{"0", "1", "2", "3"}));
    const QStringList got = warnings();
    // Page 2 has no warning, because the server did answer it.
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(got[0].startsWith(QStringLiteral("Dashboard page sync failed for job %1 page 1").arg(id)));
    EXPECT_TRUE(got[1].startsWith(QStringLiteral("Dashboard page sync failed for job %1 page 4").arg(id)));
}

TEST_F(DashboardSync, AStopEndsThePageInFlightAndSendsNoMore) {
    server.set_fallback([](const FakeRequest& r) {
        FakeResponse answer = FakeResponse::json(R"({"ok": true})");
        // Keeps page 1 waiting when the stop comes after 300 ms. Page 0 has to be through by then
        // for the count of 1 below.
        if (r.path.endsWith("/pages/1")) answer.delay_ms = 5000;
        return answer;
    });
    PageFolder folder;
    const qint64 id = archive::create_job(folder.path(""), 3);
    for (int i = 0; i < 3; ++i)
        archive::add_page(id, folder.write(QStringLiteral("%1.png").arg(i), filled(20, 20, Qt::white)), i, {});
    bool stop = false;
    // The call waits in an event loop of this thread, where the timer fires.
    QTimer::singleShot(300, [&] { stop = true; });
    QElapsedTimer took;
    took.start();
    // The third value says that the upload was stopped. stop is captured by reference, so the call
    // sees the change the timer makes while it waits.
    EXPECT_EQ(ds::sync_pages(config(server.base_url()), job(id), [&] { return stop; }),
              (ds::PagesResult{1, 3, true}));
    EXPECT_LT(took.elapsed(), 4000);  // not after page 1's 5 s answer
    QStringList paths;
    for (const FakeRequest& r : server.requests()) paths << r.path.section('/', -1);
    EXPECT_EQ(paths, (QStringList{"0", "1"}));
    EXPECT_EQ(warnings(), QStringList{QStringLiteral("Dashboard upload of job %1 stopped: 1 of 3 pages uploaded").arg(id)});

    // Stopped before it starts: nothing is sent.
    server.clear_requests();
    // The job upload has no separate result for a stop and gives plain false; the page upload
    // still counts the pages, 0 of 3.
    EXPECT_EQ(ds::sync_job(config(server.base_url()), job(id), [] { return true; }), false);
    EXPECT_EQ(ds::sync_pages(config(server.base_url()), job(id), [] { return true; }), (ds::PagesResult{0, 3, true}));
    EXPECT_EQ(server.request_count(), 0);
}

TEST_F(DashboardSync, AJobWithoutPagesSendsNothing) {
    const qint64 id = archive::create_job("/tmp/x", 2);
    archive::mark_page_failed(id, "/tmp/x/a.png", 0, "OcrError: no");
    // Zero of zero and not an empty optional: the dashboard is set up, there is just nothing to
    // send.
    EXPECT_EQ(ds::sync_pages(config(server.base_url()), job(id)), (ds::PagesResult{0, 0}));
    EXPECT_EQ(server.request_count(), 0);
}

TEST(ImageToPng, RoundTripsThePixels) {
    QImage image = filled(3, 2, QColor(10, 20, 30));
    // Marks the bottom right pixel of the 3 x 2 image, so rows or columns that are swapped or lost
    // would show.
    image.setPixelColor(2, 1, QColor(200, 100, 50));
    const QByteArray png = ds::detail::image_to_png_bytes(image);
    // The hex escape ends before the P, which is no hex digit, so this compares the first four
    // bytes of the PNG signature.
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    const QImage back = QImage::fromData(png, "PNG");
    EXPECT_EQ(back.pixelColor(2, 1), QColor(200, 100, 50));
    EXPECT_EQ(back.pixelColor(0, 0), QColor(10, 20, 30));
}

}  // namespace
