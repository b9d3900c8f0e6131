/*
 * Drives the batch scan worker as a running thread and compares three results: the signals it
 * sends, the pages it leaves in the archive and the job's final status. Most tests replace
 * recognition and translation with canned answers, create an archive job over small images in a
 * temporary folder, start the worker, join it and only then read the events and the archive.
 * Upload tests point the worker at a local HTTP server and count its requests. The last tests run
 * the actual page recognition on a tiny detector, and kill a job in a child process to look at
 * what it left behind.
 */
#include "manga/batch_scan_worker.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QMutex>
#include <QTest>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <mutex>

#include "page_fixtures.h"
#include "recognition/manga_detector.h"
#include "recognition/manga_ocr.h"
#include "services/translate.h"
#include "stores/batch_archive.h"
#include "support/fake_http_server.h"
#include "support/qt_printers.h"
#include "support/test_helpers.h"

namespace archive = sorvane::stores::batch_archive;
using sorvane::core::Config;
using sorvane::manga::BatchScanWorker;
using sorvane::recognition::OcrLine;
using sorvane::recognition::OcrUnit;
using sorvane::testing::FakeHttpServer;
using sorvane::testing::FakeRequest;
using sorvane::testing::FakeResponse;
using sorvane::testing::filled;
using sorvane::testing::PageFolder;

namespace {

// Every box becomes a unit carrying the whole text, so only the geometry varies between units. An
// empty box list gives a line without units, which the worker is expected to drop.
OcrLine bubble(const QString& text, const QList<QRect>& boxes) {
    OcrLine line{text, {}};
    for (const QRect& box : boxes) line.units.append({text, box});
    return line;
}

// Page i is an image 20 + i pixels wide, so the fake scanner knows which
// page it is reading.
class FakeWorker : public BatchScanWorker {
public:
    using BatchScanWorker::BatchScanWorker;
    // Pages missing here scan as having no lines. Filled before start(), because scan() reads it
    // on the worker's thread without a lock.
    std::map<int, QList<OcrLine>> bubbles;  // by page index
    // Page indexes start at 0, so the default -1 matches none.
    int stop_in_page = -1;

protected:
    // The index comes from the width: an image 22 pixels wide is page 2. A stop requested here
    // arrives in the middle of a page, which the worker still completes and counts.
    QList<OcrLine> scan(const QImage& page) override {
        const int index = page.width() - 20;
        if (index == stop_in_page) request_stop();
        // run_job writes ARGB32 images, so this checks that pages are handed over as RGB888. The
        // exception would surface as a "failed" event that no expected list contains.
        if (page.format() != QImage::Format_RGB888) throw std::runtime_error("not RGB");
        const auto it = bubbles.find(index);
        return it == bubbles.end() ? QList<OcrLine>{} : it->second;
    }
    // The two errors take different paths. A TranslateError is kept as the translation of that one
    // bubble, while any other exception fails the whole page and nothing of it is archived.
    QString translate(const QString& text, const Config&) override {
        if (text == "bad") throw sorvane::services::TranslateError("no engine");
        if (text == "boom") throw std::runtime_error("lost");
        return "EN " + text;
    }
};

// Signals in the order they were sent, as short texts.
struct Recorder {
    // Guards events while the worker runs. Tests read the list without it, but only after joining
    // the thread.
    QMutex mutex;
    QStringList events;
    void add(const QString& event) {
        QMutexLocker lock(&mutex);
        events.append(event);
    }
    // Direct connections run the lambdas on the thread that emits, so events keep their sending
    // order and need no event loop in the test. Call it before start(), or early signals are lost;
    // the recorder must live until the worker has ended.
    void watch(BatchScanWorker& worker) {
        QObject::connect(&worker, &BatchScanWorker::page_done, &worker,
                         [this](int d, int t) { add(QStringLiteral("done %1/%2").arg(d).arg(t)); }, Qt::DirectConnection);
        // The failed index counts from 0 while the done count starts at 1, so a failure of page 1
        // is followed by "done 2/4".
        QObject::connect(&worker, &BatchScanWorker::page_failed, &worker,
                         [this](int i, const QString& m) { add(QStringLiteral("failed %1 %2").arg(i).arg(m)); },
                         Qt::DirectConnection);
        QObject::connect(&worker, &BatchScanWorker::sync_status, &worker,
                         [this](const QString& n) { add("note " + n); }, Qt::DirectConnection);
        QObject::connect(&worker, &BatchScanWorker::finished_ok, &worker, [this] { add("finished"); },
                         Qt::DirectConnection);
    }
};

// Gives one page as "index:[text=translation@x,y,width,height]", with lines separated by
// semicolons. A page archived without lines gives "0:[]", which differs from a page that is absent
// from the list.
QString describe(const archive::BatchPage& page) {
    QStringList lines;
    for (const archive::BatchLine& l : page.lines)
        lines << QStringLiteral("%1=%2@%3,%4,%5,%6")
                     .arg(l.text, l.translation)
                     .arg(l.rect[0])
                     .arg(l.rect[1])
                     .arg(l.rect[2])
                     .arg(l.rect[3]);
    return QStringLiteral("%1:[%2]").arg(page.page_index).arg(lines.join(';'));
}

archive::BatchJob job_record(qint64 id) {
    for (const archive::BatchJob& j : archive::list_jobs())
        if (j.id == id) return j;
    // An unknown id yields a default record, so a missing job shows up as a failed comparison in
    // the caller.
    return {};
}

// What a finished run left behind: events come from the signals, the other fields are read back
// from the archive.
struct JobRun {
    QStringList events;
    QStringList pages;
    QString status;
    int failed = 0;
};

// Pages: "img" (readable), "text" (a text file named .png), "dir" (a folder
// named .png).
JobRun run_job(const QStringList& kinds, const std::map<int, QList<OcrLine>>& bubbles, int stop_in_page = -1,
            const Config& cfg = {}, const std::function<void(qint64)>& before_end = {}) {
    // Declared before the worker and alive until the function returns, so the image files exist
    // for as long as the thread may read them.
    PageFolder folder;
    QStringList paths;
    for (int i = 0; i < kinds.size(); ++i) {
        const QString name = QStringLiteral("p%1.png").arg(i);
        if (kinds[i] == "img") {
            // The width carries the page index to FakeWorker::scan().
            paths << folder.write(name, filled(20 + i, 30, Qt::white, QImage::Format_ARGB32));
        } else if (kinds[i] == "text") {
            QFile file(folder.path(name));
            file.open(QIODevice::WriteOnly);
            file.write("not an image");
            paths << file.fileName();
        } else {
            QDir().mkpath(folder.path(name));
            paths << folder.path(name);
        }
    }
    const qint64 id = archive::create_job(folder.path(""), int(paths.size()));
    archive::set_job_status(id, archive::STATUS_RUNNING);
    // The canned answers, the stop page and all connections are set up between construction and
    // start(), while no second thread exists yet.
    FakeWorker worker(id, paths, cfg);
    worker.bubbles = bubbles;
    worker.stop_in_page = stop_in_page;
    Recorder recorder;
    recorder.watch(worker);
    // With two pages, stop_in_page 2 matches no page in scan(). The stop is instead requested from
    // the final page_done, when every page is counted but the job has not ended.
    if (stop_in_page == int(kinds.size()))  // during the pause after the last page
        QObject::connect(&worker, &BatchScanWorker::page_done, &worker,
                         [&worker](int d, int t) { if (d == t) worker.request_stop(); }, Qt::DirectConnection);
    // Runs on the worker's thread after the last page is recorded and before the upload. The
    // recorder was connected first, so "done" is already in its list when before_end acts.
    if (before_end)
        QObject::connect(&worker, &BatchScanWorker::page_done, &worker,
                         [&](int d, int t) { if (d == t) before_end(id); }, Qt::DirectConnection);
    worker.start();
    // Everything below depends on the thread having ended: the events are read without the mutex
    // and the archive must no longer change.
    EXPECT_TRUE(sorvane::testing::joined(worker));
    JobRun run;
    run.events = recorder.events;
    for (const archive::BatchPage& page : archive::list_pages(id)) run.pages << describe(page);
    const archive::BatchJob job = job_record(id);
    run.status = job.status;
    run.failed = job.failed_pages;
    return run;
}

// The page index is part of the text, so this only fits a case whose second page is the text file.
const QString kNotImage = "failed 1 PageImageError: Cannot read the image";

// Table of page kinds and canned bubbles with the expected outcome. A job whose pages all fail
// still ends as "done" with a failed count, whereas a stopped job becomes "failed" with a count of
// 0 and sends no "finished".
TEST(BatchScanWorker, RunsEveryPageAndReportsIt) {
    struct Case {
        const char* name;
        QStringList kinds;
        std::map<int, QList<OcrLine>> bubbles;
        int stop_in_page;
        QStringList events;  // a "failed" entry is matched by its start
        QStringList pages;
        QString status;
        int failed;
    };
    // A bubble is archived with the rectangle enclosing its units. For a and b together, x runs
    // from 10 to 50 and y from 5 to 30, which gives 10,5,40,25 in the first case.
    const QRect a(10, 10, 20, 20), b(40, 5, 10, 10);
    const Case cases[] = {
        {"three pages with text",
         {"img", "img", "img"},
         {{0, {bubble("一", {a})}}, {1, {bubble("二", {a, b})}}, {2, {bubble("三", {b})}}},
         -1,
         {"done 1/3", "done 2/3", "done 3/3", "finished"},
         {"0:[一=EN 一@10,10,20,20]", "1:[二=EN 二@10,5,40,25]", "2:[三=EN 三@40,5,10,10]"},
         "done",
         0},
        {"a text file and a folder fail, the job goes on",
         {"img", "text", "dir", "img"},
         {},
         -1,
         {"done 1/4", kNotImage, "done 2/4", "failed 2 PageImageError:", "done 3/4", "done 4/4", "finished"},
         {"0:[]", "3:[]"},
         "done",
         2},
        {"every page fails", {"text", "dir"}, {}, -1,
         {"failed 0 PageImageError:", "done 1/2", "failed 1 PageImageError:", "done 2/2", "finished"}, {}, "done", 2},
        {"a bubble without units is left out",
         {"img"},
         {{0, {bubble("空", {}), bubble("有", {b})}}},
         -1,
         {"done 1/1", "finished"},
         {"0:[有=EN 有@40,5,10,10]"},
         "done",
         0},
        {"a translation error on one of three bubbles",
         {"img"},
         {{0, {bubble("a", {a}), bubble("bad", {b}), bubble("c", {a})}}},
         -1,
         {"done 1/1", "finished"},
         {"0:[a=EN a@10,10,20,20;bad=(translation failed: no engine)@40,5,10,10;c=EN c@10,10,20,20]"},
         "done",
         0},
        {"another translation error fails the page",
         {"img", "img"},
         {{0, {bubble("a", {a}), bubble("boom", {b})}}, {1, {bubble("c", {a})}}},
         -1,
         {"failed 0 runtime_error: lost", "done 1/2", "done 2/2", "finished"},
         {"1:[c=EN c@10,10,20,20]"},
         "done",
         1},
        {"stop while page 2 of 5 runs", {"img", "img", "img", "img", "img"}, {}, 1,
         {"done 1/5", "done 2/5"}, {"0:[]", "1:[]"}, "failed", 0},
        {"stop in the pause after the last page", {"img", "img"}, {}, 2,
         {"done 1/2", "done 2/2"}, {"0:[]", "1:[]"}, "failed", 0},
        {"no pages", {}, {}, -1, {"finished"}, {}, "done", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JobRun run = run_job(c.kinds, c.bubbles, c.stop_in_page);
        // A fatal check, because the loop below indexes run.events by the expected length.
        ASSERT_EQ(run.events.size(), c.events.size()) << run.events.join(" | ").toStdString();
        for (int i = 0; i < c.events.size(); ++i)
            EXPECT_TRUE(run.events[i].startsWith(c.events[i])) << run.events[i].toStdString();
        EXPECT_EQ(run.pages, c.pages);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.failed, c.failed);
    }
}

// The note sent after the upload depends on the answers to the job request and to the page
// requests. Refusing the job yields the failure note even though all its pages are confirmed.
TEST(BatchScanWorker, UploadNotes) {
    FakeHttpServer server;
    Config cfg;
    cfg.dashboard_url = server.base_url();
    cfg.dashboard_sync_token = "t";
    struct Case {
        const char* name;
        QByteArray job_answer;
        // The value becomes part of a path ending, and no request ends in "/pages/-1".
        int refused_page;  // -1: every page confirmed
        QString note;
    };
    const Case cases[] = {
        {"job refused, pages still sent", R"({"ok": false})", -1,
         "Dashboard sync failed \u2014 check your connection and sync token in Settings"},
        {"one page refused", R"({"ok": true})", 3, "Synced to dashboard, but only 4/5 pages uploaded"},
        {"everything confirmed", R"({"ok": true})", -1, "Synced to dashboard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.clear_requests();
        // Installed anew for each case, since the answers depend on c. Page 3 gets status 500 in
        // the second case, leaving 4 of 5 pages confirmed.
        server.set_fallback([&c](const FakeRequest& r) {
            if (r.path.endsWith("/jobs")) return FakeResponse::json(c.job_answer);
            if (r.path.endsWith(QStringLiteral("/pages/%1").arg(c.refused_page))) return FakeResponse::json("{}", 500);
            return FakeResponse::json(R"({"ok": true})");
        });
        const JobRun run = run_job({"img", "img", "img", "img", "img"}, {}, -1, cfg);
        // Skips the five "done" events; the note has to come before "finished".
        EXPECT_EQ(run.events.mid(5), (QStringList{"note " + c.note, "finished"}));
        // One request for the job and one for each of the five pages. The count also holds when
        // something is refused, so a refusal neither cuts the upload short nor causes a second
        // attempt.
        EXPECT_EQ(server.request_count(), 6);
    }
}

// The upload must react to both ways of ending the thread, the worker's own request_stop() and
// QThread's interruption request, while it is waiting for an answer.
TEST(BatchScanWorker, AStopOrQuitDuringTheUploadEndsItAtOnceAndSaysHowFarItGot) {
    FakeHttpServer server;
    server.set_fallback([](const FakeRequest& r) {
        FakeResponse answer = FakeResponse::json(R"({"ok": true})");
        if (r.path.endsWith("/pages/1")) answer.delay_ms = 8000;  // within the 10 s wait
        return answer;
    });
    Config cfg;
    cfg.dashboard_url = server.base_url();
    cfg.dashboard_sync_token = "t";
    for (const bool quit : {false, true}) {
        SCOPED_TRACE(quit ? "quit" : "stop");
        // The wait below counts requests from zero in each round.
        server.clear_requests();
        PageFolder folder;
        QStringList paths;
        for (int i = 0; i < 3; ++i) paths << folder.write(QStringLiteral("p%1.png").arg(i), filled(20 + i, 30, Qt::white));
        const qint64 id = archive::create_job(folder.path(""), 3);
        FakeWorker worker(id, paths, cfg);
        Recorder recorder;
        recorder.watch(worker);
        worker.start();
        // The job and page 0 are confirmed; page 1 waits for its answer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.request_count() == 3; }, 10000));
        // The third request has reached the server; the short pause lets the worker settle into
        // waiting for the answer before it is stopped.
        QTest::qWait(100);
        QElapsedTimer stopping;
        stopping.start();
        if (quit)
            worker.requestInterruption();
        else
            worker.request_stop();
        ASSERT_TRUE(sorvane::testing::joined(worker));
        EXPECT_LT(stopping.elapsed(), 6000);  // not after page 1's 8 s answer
        // Skips the three "done" events. Page 1 was sent but not answered, so only page 0 counts.
        // Unlike a stop during scanning, this one still ends with "finished", because all pages
        // were already done.
        EXPECT_EQ(recorder.events.mid(3),
                  (QStringList{QString::fromUtf8("note Dashboard upload stopped — 1/3 pages uploaded"), "finished"}));
        QStringList sent;
        // Keeps the last two path segments, such as "pages/0", so the list shows the order of
        // requests and that page 2 was never sent.
        for (const FakeRequest& r : server.requests()) sent << r.path.section('/', -2);
        EXPECT_EQ(sent, (QStringList{"sync/jobs", "pages/0", "pages/1"}));
    }
}

// The job is deleted inside the final page_done, after its page was counted and before the upload
// starts. The worker then sends neither a request nor a note, but still finishes.
TEST(BatchScanWorker, ADeletedJobIsNotUploaded) {
    FakeHttpServer server;
    server.set_fallback([](const FakeRequest&) { return FakeResponse::json(R"({"ok": true})"); });
    Config cfg;
    cfg.dashboard_url = server.base_url();
    cfg.dashboard_sync_token = "t";
    const JobRun run = run_job({"img"}, {}, -1, cfg, [](qint64 id) { archive::delete_job(id); });
    EXPECT_EQ(run.events, (QStringList{"done 1/1", "finished"}));
    EXPECT_EQ(server.request_count(), 0);
}

// This machine has no manga detector model: every page fails with the
// recognition's own error, and the job still ends.
TEST(BatchScanWorker, RealRecognitionWithoutItsModel) {
    if (sorvane::recognition::is_manga_detector_installed()) GTEST_SKIP() << "detector model present";
    PageFolder folder;
    const QString path = folder.write("p.png", filled(40, 40, Qt::white));
    const qint64 id = archive::create_job(folder.path(""), 1);
    BatchScanWorker worker(id, {path}, Config{});
    Recorder recorder;
    recorder.watch(worker);
    worker.start();
    ASSERT_TRUE(sorvane::testing::joined(worker));
    // One page gives a failure, its "done" and the end of the job. Fatal, since events[0] is read
    // next.
    ASSERT_EQ(recorder.events.size(), 3) << recorder.events.join(" | ").toStdString();
    EXPECT_TRUE(recorder.events[0].startsWith("failed 0 OcrError: The manga detector model is missing"))
        << recorder.events[0].toStdString();
    // The only page failed, yet that does not make the job "failed".
    EXPECT_EQ(job_record(id).status, "done");
}

// The real page recognition on the tiny detector model (three fixed boxes
// scored by the page's mean red, green and blue) with a stand-in for the
// manga OCR model, which Debian lacks.
class ReadsInOrder : public sorvane::recognition::MangaOcrModel {
public:
    // The answer depends on how many reads came before, not on the image. The size is appended
    // first, so the first read looks up index 0 and returns "一"; from the fifth read on it is "多".
    // The texts in the archive therefore reveal the reading order.
    QString read(const QImage& image) override {
        std::lock_guard lock(mutex_);
        sizes.append(image.size());
        return QStringList{"一", "二", "三", "四"}.value(int(sizes.size()) - 1, "多");
    }
    // Sizes of the images handed over, in call order. Tests read it unlocked after the worker has
    // been joined.
    QList<QSize> sizes;

private:
    std::mutex mutex_;
};

// Hands out the same model on every call, so its recorded sizes stay in one place, and counts the
// calls to show whether the model was loaded more than once.
class CountingRunner : public sorvane::recognition::MangaOcrRunner {
public:
    std::shared_ptr<ReadsInOrder> model = std::make_shared<ReadsInOrder>();
    int created = 0;
    std::shared_ptr<sorvane::recognition::MangaOcrModel> create(sorvane::recognition::ModelHub&) override {
        ++created;
        return model;
    }
};

// Leaves scan() as it is so that the real recognition runs, and replaces only the translation,
// which keeps the expected texts fixed.
class TranslatingWorker : public BatchScanWorker {
public:
    using BatchScanWorker::BatchScanWorker;

protected:
    QString translate(const QString& text, const Config&) override { return "EN " + text; }
};

// Swaps process-wide recognition state for test doubles and puts it back afterwards, so tests
// outside this fixture are not affected.
class TinyDetectorRun : public ::testing::Test {
protected:
    QTemporaryDir hub_dir;
    std::shared_ptr<CountingRunner> runner = std::make_shared<CountingRunner>();

    void SetUp() override {
        namespace rec = sorvane::recognition;
        // A model already loaded in this process would be used in place of the runner's, and
        // created would stay 0.
        unload_model();
        rec::detail::override_detector(QStringLiteral(SORVANE_DETECTOR_FIXTURE), {});
        rec::model_hubs().replace([this] { return rec::make_file_model_hub(hub_dir.path()); });
        rec::manga_ocr_runners().replace([this] { return runner; });
    }
    void TearDown() override {
        namespace rec = sorvane::recognition;
        // Drops the counting model before the overrides are removed; otherwise it would stay
        // loaded for later tests.
        unload_model();
        rec::detail::override_detector({}, {});
        rec::model_hubs().reset();
        rec::manga_ocr_runners().reset();
    }
    // The loaded model is shared by the whole process, so its own lock is held while it is
    // cleared. The next recognition then has to ask a runner for a model again.
    static void unload_model() {
        sorvane::recognition::detail::MangaOcrState& s = sorvane::recognition::detail::manga_ocr_state();
        std::lock_guard lock(s.lock);
        s.set_instance(nullptr);
    }
};

TEST_F(TinyDetectorRun, PagesGoThroughTheRealRecognition) {
    PageFolder folder;
    // Orange scores the bubble and the free-text box, not the third one;
    // black scores none, so that page is archived without lines.
    const QStringList paths{folder.write("a.png", filled(100, 200, QColor(255, 128, 0))),
                            folder.write("b.png", filled(60, 60, Qt::black))};
    const qint64 id = archive::create_job(folder.path(""), 2);
    archive::set_job_status(id, archive::STATUS_RUNNING);
    TranslatingWorker worker(id, paths, Config{});
    Recorder recorder;
    recorder.watch(worker);
    worker.start();
    ASSERT_TRUE(sorvane::testing::joined(worker));

    EXPECT_EQ(recorder.events, (QStringList{"done 1/2", "done 2/2", "finished"}));
    QStringList pages;
    for (const archive::BatchPage& page : archive::list_pages(id)) pages << describe(page);
    // Boxes padded by the detector, in reading order (upper band first); a
    // region without ink is read whole.
    EXPECT_EQ(pages, (QStringList{"0:[一=EN 一@7,17,46,86;二=EN 二@47,97,46,86]", "1:[]"}));
    // Both crops have the width and height of the archived rectangles, 46 by 86, so the OCR model
    // saw the padded regions uncut.
    EXPECT_EQ(runner->model->sizes, (QList<QSize>{QSize(46, 86), QSize(46, 86)}));
    // Two reads share a single load of the model.
    EXPECT_EQ(runner->created, 1);
    EXPECT_EQ(job_record(id).status, "done");
}

// A job in a child process, killed after its second page, leaves the archive
// with exactly the pages it counted, each readable, and the job still open.
TEST(BatchScanWorkerProcess, KilledRunLeavesTheArchiveConsistent) {
    PageFolder folder;
    QStringList paths;
    for (int i = 0; i < 5; ++i) paths << folder.write(QStringLiteral("p%1.png").arg(i), filled(20 + i, 30, Qt::white));
    const qint64 id = archive::create_job(folder.path(""), int(paths.size()));
    archive::set_job_status(id, archive::STATUS_RUNNING);

    QProcess child;  // inherits this test's data folder
    // Errors of the child appear in the test's own output, while its standard output stays
    // readable for the loop below.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral(BATCH_JOB_CHILD), QStringList{QString::number(id)} + paths);
    ASSERT_TRUE(child.waitForStarted(20000));
    QByteArray out;
    QDeadlineTimer deadline(60000);
    // Output is collected across reads because "done 2/5" may arrive in pieces. The loop also ends
    // when the child exits early or the minute is over, and the check after it tells these cases
    // apart.
    while (!out.contains("done 2/5") && !deadline.hasExpired() && child.state() == QProcess::Running) {
        child.waitForReadyRead(200);
        out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("done 2/5")) << out.toStdString();
    // The child gets no chance to clean up or close the job, so the archive holds just what was
    // written by then.
    child.kill();
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

    const archive::BatchJob job = job_record(id);
    // The kill has to land before a third page is counted.
    ASSERT_EQ(job.completed_pages, 2);
    const std::vector<archive::BatchPage> pages = archive::list_pages(id);
    // Fatal, because the loop below indexes pages by the job's own count.
    ASSERT_EQ(int(pages.size()), job.completed_pages);
    for (int i = 0; i < job.completed_pages; ++i) {
        EXPECT_EQ(pages[i].page_index, i);
        // The single arg() fills every %1, so page 0 must read "0:[p0=EN p0@1,2,3,4]". A page
        // stored only in part would not match.
        EXPECT_EQ(describe(pages[i]), QStringLiteral("%1:[p%1=EN p%1@1,2,3,4]").arg(i));
    }
    // Nothing closed the job, so it keeps the status set before the child was started.
    EXPECT_EQ(job.status, "running");
    EXPECT_EQ(job.failed_pages, 0);
    // The archive takes writes again.
    archive::set_job_status(id, archive::STATUS_FAILED);
    EXPECT_EQ(job_record(id).status, "failed");
}

}  // namespace
