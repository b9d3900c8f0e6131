/*
 * Drives the batch translation window as a user would: tests fill the archive with jobs, build the
 * window, pick rows and tabs, and read back labels, lists and counters. Choosing a job fills its
 * page list, and choosing a page fills the image and the transcript and, on the Typeset tab,
 * starts a render. Renders are fakes that block on a shared script until their page id is
 * released, so a test decides the order in which they end. Their results arrive through the event
 * loop, so tests wait with qWaitFor before checking them. The last test covers the typeset image
 * cache alone.
 */
#include "manga/batch_translate_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QLockFile>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>

#include "core/addons.h"
#include "core/config.h"
#include "core/error.h"
#include "core/process_state.h"
#include "core/thread_parking.h"
#include "manga/page_view.h"
#include "manga/typeset_worker.h"
#include "page_fixtures.h"
#include "support/qt_printers.h"

namespace archive = sorvane::stores::batch_archive;
using archive::BatchLine;
using archive::BatchPage;
using sorvane::core::Config;
using sorvane::manga::BatchTranslateServices;
using sorvane::manga::BatchTranslateWindow;
using sorvane::manga::TypesetRenderWorker;
using sorvane::testing::block;
using sorvane::testing::filled;
using sorvane::testing::PageFolder;

namespace {

// Typeset renders that wait until the test lets them end (standard locks:
// the race checker follows them through the wait, which it cannot with Qt's).
struct RenderScript {
    // Guards released, failing and started, which render threads touch. The worker factory fills
    // made without it and tests read made without it, so the factory must be called on the test's
    // own thread.
    std::mutex mutex;
    // Signalled by release() alone. fail() needs no wake-up, because a render looks at failing
    // only once its page is released.
    std::condition_variable changed;
    // Ids are not taken out again, so a second render of a released page ends at once, and one of
    // a failing page fails again.
    std::set<qint64> released, failing;
    // made gets an id when a worker is built, started when its render() begins. An id in the first
    // but not in the second belongs to a worker that still waits or was dropped.
    std::vector<qint64> made, started;

    // May come before the render starts: the id stays in the set, so the render finds it there and
    // does not sleep.
    void release(qint64 page_id) {
        std::lock_guard lock(mutex);
        released.insert(page_id);
        changed.notify_all();
    }
    // Call this before release() for the same page; the other way round, the render may already
    // have returned its image.
    void fail(qint64 page_id) {
        std::lock_guard lock(mutex);
        failing.insert(page_id);
    }
    // Returns a copy taken under the lock, so a test can sort or index it while render threads
    // append to the original.
    std::vector<qint64> started_now() {
        std::lock_guard lock(mutex);
        return started;
    }
};

class FakeRender : public TypesetRenderWorker {
public:
    // The script is borrowed and must outlive the render thread; the fixture's destructor sees to
    // that.
    FakeRender(const BatchPage& page, RenderScript* script) : TypesetRenderWorker(page), script_(script) {}

protected:
    QImage render() override {
        // A unique_lock, because wait() has to give up the mutex while the render sleeps;
        // otherwise release() could never get in.
        std::unique_lock lock(script_->mutex);
        script_->started.push_back(page().id);
        // The condition is checked again after a wake-up, so releasing another page only sends
        // this render back to sleep.
        script_->changed.wait(lock, [this] { return script_->released.count(page().id) > 0; });
        // The window turns this exception into the error text on the typeset label.
        if (script_->failing.count(page().id)) throw sorvane::Error("boom");
        // The height carries the page id, so a test can tell whose image is shown: id 7 gives an
        // image 27 pixels high.
        return filled(30, 20 + int(page().id), Qt::gray);
    }

private:
    RenderScript* script_;
};

// A test's window is a local of the test body, so it is destroyed before this fixture and may
// leave blocked renders parked. The destructor then lets them end.
class BatchWindowTest : public ::testing::Test {
protected:
    Config cfg;
    PageFolder folder;
    RenderScript script;

    // The body runs before the members are destroyed, so script is still valid while the last
    // renders wake up and read it. Only ids 0 to 999 are released: a render of a page with a
    // higher id would stay blocked, and the wait would report a failure once a minute without end.
    ~BatchWindowTest() override {
        // Whatever a test left waiting may end now.
        for (qint64 id = 0; id < 1000; ++id) script.release(id);
        // The script goes with the fixture: no render may outlive it.
        while (!sorvane::core::wait_for_parked_threads(60000)) ADD_FAILURE() << "a render still runs";
    }

    // Builds a window whose renders obey the script, with at most render_limit of them running at
    // once. detector_installed stays unset, which leaves "Add Folder…" switched off in these
    // windows.
    std::unique_ptr<BatchTranslateWindow> make(int render_limit = 4) {
        BatchTranslateServices services;
        // Captures the fixture, so the window must not outlive it. The tests never delete the
        // worker they hand over.
        services.make_typeset_worker = [this](const BatchPage& page) {
            script.made.push_back(page.id);
            return new FakeRender(page, &script);
        };
        services.typeset_render_limit = render_limit;
        return std::make_unique<BatchTranslateWindow>(cfg, nullptr, std::move(services));
    }

    // A job of `pages` archived pages (page i has i lines) and `failed` failed ones.
    qint64 job(const QString& name, int pages, int failed = 0, int total = -1) {
        // A negative total means none was given, so it becomes pages + failed: 3 pages and 2
        // failed ones make 5. A larger explicit total gives a job that is not complete.
        const qint64 id = archive::create_job(folder.path(name), total < 0 ? pages + failed : total);
        // Page 0 gets no lines at all; the typeset tests rely on it as a page that needs no
        // render.
        for (int i = 0; i < pages; ++i) {
            const QString file = folder.write(QString("%1_%2.png").arg(name).arg(i), filled(60, 80, Qt::white));
            std::vector<BatchLine> lines;
            // Lines are stacked from the top, 20 pixels apart: jp0 lies at y = 5, jp1 at 25, jp2
            // at 45.
            for (int n = 0; n < i; ++n) lines.push_back(block(5, 5 + 20 * n, 30, 10, QString("jp%1").arg(n), "en"));
            archive::add_page(id, file, i, lines);
        }
        // Failed pages take the indexes after the good ones and share one path.
        for (int i = 0; i < failed; ++i) archive::mark_page_failed(id, folder.path("bad.png"), pages + i, "bad");
        return id;
    }

    static QStringList texts(const QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
    // Looks the job up by the id in the item's user data, since its row depends on the listing
    // order. Gives -1 for a job that is not listed, which select_job would turn into no selection.
    static int row_of(const QListWidget* list, qint64 job_id) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toLongLong() == job_id) return i;
        return -1;
    }
    static void select_job(BatchTranslateWindow& w, qint64 job_id) {
        w.jobs()->list()->setCurrentRow(row_of(w.jobs()->list(), job_id));
    }
    // For a page with lines, this is what starts a render or brings up the cached image.
    void show_typeset_tab(BatchTranslateWindow& w) {
        w.viewer()->result_tabs()->setCurrentWidget(w.viewer()->typeset_tab());
    }
    // Checks both, because the same label shows either a text or an image; a hint still standing
    // there means no image is shown.
    static bool shows_image(const BatchTranslateWindow& w) {
        return !w.viewer()->typeset_label()->pixmap().isNull() && w.viewer()->typeset_label()->text().isEmpty();
    }
};

// Checks what a user sees before any job exists. isHidden() is used because the window is never
// shown here, and isVisible() is false for a child of a hidden window.
TEST_F(BatchWindowTest, AnEmptyArchiveShowsTheHintAndNoJobButtons) {
    auto w = make();
    EXPECT_EQ(w->windowTitle(), QString::fromUtf8("sorvane2 — Batch Translate"));
    EXPECT_EQ(w->objectName(), "SorvaneWindow");
    EXPECT_EQ(w->size(), QSize(920, 640));
    EXPECT_EQ(w->jobs()->list()->count(), 0);
    EXPECT_FALSE(w->jobs()->empty_label()->isHidden());
    // No detector here: the hint says why nothing can be added.
    EXPECT_EQ(w->jobs()->empty_label()->text(), "Manga text detection is not included in this build.");
    EXPECT_TRUE(w->jobs()->status_label()->text().isEmpty());
    for (QPushButton* b :
         {w->jobs()->view_errors_button(), w->jobs()->open_output_button(), w->jobs()->delete_job_button()})
        EXPECT_TRUE(b->isHidden()) << b->text().toStdString();
    EXPECT_EQ(w->jobs()->add_button()->text(), QString::fromUtf8("Add Folder…"));
    EXPECT_EQ(w->viewer()->zoom_label()->text(), "100%");
    EXPECT_EQ(w->viewer()->typeset_label()->text(), "Select a page to see it typeset.");
    QStringList tabs;
    for (int i = 0; i < w->viewer()->result_tabs()->count(); ++i) tabs << w->viewer()->result_tabs()->tabText(i);
    EXPECT_EQ(tabs, QStringList({"Image", "Transcript", "Typeset"}));

    // The export button shows one "&" and has no mnemonic.
    const QString text = w->jobs()->open_output_button()->text();
    // In a button text "&&" stands for one literal ampersand. A single one would be swallowed and
    // turn the next character into a shortcut.
    EXPECT_EQ(text, "Export && Open in Explorer");
    EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty());
    const QFontMetrics metrics(w->jobs()->open_output_button()->font());
    // Measured the way a button draws it, the text must be as wide as the plain text with one
    // ampersand.
    EXPECT_EQ(metrics.size(Qt::TextShowMnemonic, text).width(),
              metrics.horizontalAdvance("Export & Open in Explorer"));
}

// Adding a folder needs both engines. When both are missing, the detector's reason is the one
// given, as the first case shows.
TEST_F(BatchWindowTest, AddFolderIsOffWithTheReasonWhileAJobCouldNotRun) {
    const QString ready = "Add a folder of manga page images to get started.";
    const QString no_detector = "Manga text detection is not included in this build.";
    const QString no_ocr = "Manga OCR is not included in this build.";
    const struct {
        bool detector, manga_ocr;
        QString reason;
    } cases[] = {{false, false, no_detector}, {false, true, no_detector}, {true, false, no_ocr}, {true, true, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "detector " << c.detector << ", manga OCR " << c.manga_ocr);
        sorvane::core::set_engine_component(sorvane::core::MANGA_OCR_ENGINE, c.manga_ocr);
        BatchTranslateServices services;
        // Capturing c by reference is fine because the window is destroyed before the loop moves
        // on to the next case.
        services.detector_installed = [&c] { return c.detector; };
        BatchTranslateWindow w(cfg, nullptr, std::move(services));
        QPushButton* add = w.jobs()->add_button();
        // An empty reason stands for an enabled button, so this one field drives all three checks.
        EXPECT_EQ(add->isEnabled(), c.reason.isEmpty());
        EXPECT_EQ(add->toolTip(), c.reason);
        EXPECT_EQ(w.jobs()->empty_label()->text(), c.reason.isEmpty() ? ready : c.reason);
    }
    // The component state belongs to the process, not to the fixture; left on, it would change
    // what later tests find.
    sorvane::core::set_engine_component(sorvane::core::MANGA_OCR_ENGINE, false);
}

TEST_F(BatchWindowTest, TheJobListTakingTheFocusSelectsNoJob) {
    // With "Add Folder…" off, the job list is the first thing focus reaches
    // when the window opens: that alone selects nothing.
    job("vol1", 2);
    auto w = make();
    // Asserts the premise: only with the button off is the list the first thing to take the focus.
    ASSERT_FALSE(w->jobs()->add_button()->isEnabled());
    w->show();
    w->activateWindow();
    // A Qt item view without a current item may make its first row current when it gets the focus,
    // and here that would select a job.
    w->jobs()->list()->setFocus(Qt::ActiveWindowFocusReason);
    w->jobs()->list()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_FALSE(w->jobs()->current_job_id());
    EXPECT_EQ(w->jobs()->list()->currentItem(), nullptr);
    w->jobs()->reload();
    // Moves the focus away first, so that the list really takes it anew after the reload.
    w->setFocus();
    w->jobs()->list()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    EXPECT_FALSE(w->jobs()->current_job_id());
}

TEST_F(BatchWindowTest, JobsAreListedNewestFirstWithNoneSelected) {
    // The root folder has no last path part to serve as a name, so its row shows the path itself.
    const qint64 root = archive::create_job("/", 0);
    // The counter holds the archived pages only, 10 of 12; the two failed ones are added at the
    // end of the row.
    const qint64 vol1 = job("vol1", 10, 2, 12);
    archive::set_job_status(vol1, archive::STATUS_DONE);
    const qint64 vol2 = job("vol2", 3, 0, 12);
    archive::set_job_status(vol2, archive::STATUS_RUNNING);  // left by an earlier run

    // Opening the window marks the job left running as failed. This changes the archive itself and
    // not only the row, as the check of list_jobs() below shows.
    auto w = make();
    EXPECT_EQ(texts(w->jobs()->list()), QStringList({QString::fromUtf8("vol2  (3/12 — failed)"),
                                                     QString::fromUtf8("vol1  (10/12 — done)  — 2 failed"),
                                                     QString::fromUtf8("/  (0/0 — pending)")}));
    EXPECT_EQ(w->jobs()->list()->item(2)->data(Qt::UserRole).toLongLong(), root);
    EXPECT_EQ(w->jobs()->list()->currentItem(), nullptr);
    EXPECT_FALSE(w->jobs()->current_job_id());
    EXPECT_TRUE(w->jobs()->empty_label()->isHidden());
    EXPECT_EQ(archive::list_jobs()[0].status, "failed");

    // A job running now is listed as it is stored.
    archive::set_job_status(vol2, archive::STATUS_RUNNING);
    // A reload does not repeat the marking done when the window opened, or a job at work would be
    // listed as failed.
    w->jobs()->reload();
    EXPECT_EQ(w->jobs()->list()->item(0)->text(), QString::fromUtf8("vol2  (3/12 — running)"));
}

// Builds four windows, each gone again at once. Turning running into failed takes two things: the
// window gets the archive lock, and it is the first window of this process to try. The first
// window uses up that one try even though the lock is taken.
TEST_F(BatchWindowTest, OnlyTheFirstWindowOfTheInstanceHoldingTheArchiveSweepsRunningJobs) {
    // Another instance sharing the data folder holds the archive: its
    // running job stays running, whichever window opens here.
    const qint64 theirs = job("theirs", 1, 0, 5);
    archive::set_job_status(theirs, archive::STATUS_RUNNING);
    {
        // Plays the other instance. The lock is given back at the end of this block, so the next
        // window could take it.
        QLockFile other(archive::archive_lock_path());
        ASSERT_TRUE(other.tryLock(0));
        make();
        EXPECT_EQ(archive::list_jobs()[0].status, "running");
    }
    // Once per process: a later window, with the lock free by now, leaves
    // the job alone (it may be this process's own, parked at a close).
    make();
    EXPECT_EQ(archive::list_jobs()[0].status, "running");

    // A fresh start that takes the lock sweeps once; a second window of the
    // same process leaves a job started since alone.
    sorvane::core::process_state::reset_all();
    make();
    EXPECT_EQ(archive::list_jobs()[0].status, "failed");
    // The newest job comes first, so list_jobs()[0] means this job from here on.
    const qint64 ours = job("ours", 1, 0, 5);
    archive::set_job_status(ours, archive::STATUS_RUNNING);
    make();
    EXPECT_EQ(archive::list_jobs()[0].status, "running");
}

TEST_F(BatchWindowTest, AReloadKeepsTheSelectionWithoutReloadingPages) {
    const qint64 a = job("a", 2);
    job("b", 1);
    auto w = make();
    select_job(*w, a);
    ASSERT_EQ(w->viewer()->page_list()->count(), 2);
    // The first page is selected without any help from the test; its id must survive the reload.
    const qint64 shown = w->viewer()->current_page()->id;

    archive::add_page(a, folder.path("extra.png"), 2, {});
    // The job row now counts 3 pages against a stored total of 2, while the page list keeps its
    // two rows, because only the jobs are read again.
    w->jobs()->reload();
    EXPECT_EQ(row_of(w->jobs()->list(), a), w->jobs()->list()->currentRow());
    EXPECT_EQ(w->jobs()->list()->currentItem()->text(), QString::fromUtf8("a  (3/2 — pending)"));
    EXPECT_EQ(w->viewer()->page_list()->count(), 2);
    EXPECT_EQ(w->viewer()->current_page()->id, shown);

    // The job vanishes: nothing current, no buttons, the id kept.
    archive::delete_job(a);
    w->jobs()->reload();
    EXPECT_EQ(w->jobs()->list()->currentItem(), nullptr);
    // The id outlives the row, so current_job_id() alone does not prove that the job still exists.
    EXPECT_EQ(w->jobs()->current_job_id(), a);
    for (QPushButton* b :
         {w->jobs()->view_errors_button(), w->jobs()->open_output_button(), w->jobs()->delete_job_button()})
        EXPECT_TRUE(b->isHidden());
}

// The errors button needs at least one failed page, the export button at least one archived page,
// and the delete button only a selected job.
TEST_F(BatchWindowTest, JobButtonsFollowTheSelectedJob) {
    struct Case {
        int completed, failed;
        bool errors, export_, remove;
    } cases[] = {
        {0, 0, false, false, true},
        {2, 0, false, true, true},
        {0, 1, true, false, true},
        {2, 1, true, true, true},
    };
    std::vector<qint64> ids;
    for (const Case& c : cases) ids.push_back(job(QString("j%1%2").arg(c.completed).arg(c.failed), c.completed, c.failed));
    auto w = make();
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(i);
        select_job(*w, ids[i]);
        EXPECT_EQ(!w->jobs()->view_errors_button()->isHidden(), cases[i].errors);
        EXPECT_EQ(!w->jobs()->open_output_button()->isHidden(), cases[i].export_);
        EXPECT_EQ(!w->jobs()->delete_job_button()->isHidden(), cases[i].remove);
    }
    // Clearing the row also clears the id, unlike a job that vanishes during a reload.
    w->jobs()->list()->setCurrentRow(-1);
    EXPECT_FALSE(w->jobs()->current_job_id());
    for (QPushButton* b :
         {w->jobs()->view_errors_button(), w->jobs()->open_output_button(), w->jobs()->delete_job_button()})
        EXPECT_TRUE(b->isHidden());
}

// Halves go to the even neighbour: 12.5 becomes 12 and 37.5 becomes 38. These zooms are exact in
// binary, so the halves are true halves and no rounding error decides the result.
TEST_F(BatchWindowTest, ZoomLabelRoundsHalfToEven) {
    auto w = make();
    for (auto [zoom, label] : {std::pair{0.125, "12%"}, {0.375, "38%"}, {1.25, "125%"}, {4.0, "400%"}}) {
        // Emitted by hand, so the label can be tested without a page or any real zooming.
        emit w->viewer()->page_view()->zoom_changed(zoom);
        EXPECT_EQ(w->viewer()->zoom_label()->text(), label);
    }
}

TEST_F(BatchWindowTest, PageRowsAreReselectedByNumber) {
    const qint64 six = job("six", 6);
    const qint64 eight = job("eight", 8);
    const qint64 three = job("three", 3, 2);
    auto w = make();
    // Failed pages are not listed, so this job has three rows although five pages were recorded.
    // Rows count from 1, the file names from 0.
    select_job(*w, three);
    EXPECT_EQ(texts(w->viewer()->page_list()),
              QStringList({QString::fromUtf8("Page 1 — three_0.png"), QString::fromUtf8("Page 2 — three_1.png"),
                           QString::fromUtf8("Page 3 — three_2.png")}));
    EXPECT_EQ(w->viewer()->page_list()->currentRow(), 0);
    EXPECT_TRUE(w->viewer()->page_view()->has_page());

    select_job(*w, six);
    w->viewer()->page_list()->setCurrentRow(4);
    // The selected row carries over from one job to the next. The eighth-page job has a row 4 too,
    // and its page holds four lines, jp0 to jp3.
    select_job(*w, eight);
    EXPECT_EQ(w->viewer()->page_list()->currentRow(), 4);
    EXPECT_EQ(w->viewer()->current_page()->file_path, folder.path("eight_4.png"));
    EXPECT_EQ(w->viewer()->page_view()->lines().size(), 4u);
    EXPECT_TRUE(w->viewer()->transcript()->toPlainText().contains("jp3"));
    // This job has only rows 0 to 2, so the selection falls back to the first one.
    select_job(*w, three);
    EXPECT_EQ(w->viewer()->page_list()->currentRow(), 0);
    EXPECT_EQ(w->viewer()->current_page()->file_path, folder.path("three_0.png"));
}

TEST_F(BatchWindowTest, AJobWithoutArchivedPagesClearsTheViews) {
    const qint64 good = job("good", 2);
    const qint64 bad = job("bad", 0, 3);
    auto w = make();
    select_job(*w, good);
    w->viewer()->page_list()->setCurrentRow(1);
    show_typeset_tab(*w);
    ASSERT_TRUE(w->viewer()->current_page());
    // The good job has left content in the views, so a view that is not cleared would show up
    // here.
    select_job(*w, bad);
    EXPECT_EQ(w->viewer()->page_list()->count(), 0);
    EXPECT_FALSE(w->viewer()->current_page());
    EXPECT_FALSE(w->viewer()->page_view()->has_page());
    EXPECT_TRUE(w->viewer()->transcript()->toPlainText().isEmpty());
    EXPECT_EQ(w->viewer()->typeset_label()->text(), "Select a page to see it typeset.");
    EXPECT_FALSE(w->jobs()->view_errors_button()->isHidden());
}

TEST_F(BatchWindowTest, TypesetRendersOnlyOnItsTabAndIsCached) {
    const qint64 id = job("j", 3);
    auto w = make();
    select_job(*w, id);
    // Page index 2 has two lines, so it is a page that needs a render.
    w->viewer()->page_list()->setCurrentRow(2);
    const qint64 page2 = w->viewer()->current_page()->id;
    EXPECT_TRUE(script.made.empty());  // the Image tab starts nothing
    w->viewer()->result_tabs()->setCurrentIndex(1);
    EXPECT_TRUE(script.made.empty());

    show_typeset_tab(*w);
    EXPECT_EQ(w->viewer()->typeset_label()->text(), QString::fromUtf8("Rendering typeset page…"));
    EXPECT_EQ(script.made, std::vector<qint64>{page2});
    w->viewer()->result_tabs()->setCurrentIndex(0);
    show_typeset_tab(*w);  // still rendering: no second one
    EXPECT_EQ(script.made.size(), 1u);

    // A page without lines: no worker.
    w->viewer()->page_list()->setCurrentRow(0);
    EXPECT_EQ(w->viewer()->typeset_label()->text(), "No text detected on this page.");
    EXPECT_EQ(script.made.size(), 1u);

    // Ending while another page is current: cached, not shown.
    script.release(page2);
    // The wait runs the event loop, which brings the end of the render to the window; a plain
    // sleep would not.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->viewer()->typeset_render_count() == 0; }, 5000));
    EXPECT_TRUE(w->viewer()->typeset_cache().contains(page2));
    EXPECT_EQ(w->viewer()->typeset_label()->text(), "No text detected on this page.");
    w->viewer()->page_list()->setCurrentRow(2);
    // No wait is needed: the cached image is shown as soon as the row is selected.
    EXPECT_TRUE(shows_image(*w));
    EXPECT_EQ(w->viewer()->typeset_label()->pixmap().height(), 20 + page2);
    EXPECT_EQ(script.made.size(), 1u);
}

TEST_F(BatchWindowTest, AResultOfTheCurrentPageIsShownOnAnyTabAndAFailureIsRetried) {
    const qint64 id = job("j", 3);
    auto w = make();
    select_job(*w, id);
    w->viewer()->page_list()->setCurrentRow(1);
    const qint64 page1 = w->viewer()->current_page()->id;
    show_typeset_tab(*w);
    // Leaves the Typeset tab while the render is still blocked, so the result arrives with another
    // tab open.
    w->viewer()->result_tabs()->setCurrentIndex(0);
    script.release(page1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows_image(*w); }, 5000));

    w->viewer()->page_list()->setCurrentRow(2);
    show_typeset_tab(*w);
    const qint64 page2 = w->viewer()->current_page()->id;
    script.fail(page2);
    script.release(page2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->viewer()->typeset_render_count() == 0; }, 5000));
    EXPECT_EQ(w->viewer()->typeset_label()->text(), "Couldn't render this page: Error: boom");
    // A failure is not cached, so coming back to the page builds a second worker. That is why
    // page2 stands twice in the list at the end.
    EXPECT_FALSE(w->viewer()->typeset_cache().contains(page2));
    w->viewer()->page_list()->setCurrentRow(1);
    EXPECT_TRUE(shows_image(*w));
    w->viewer()->page_list()->setCurrentRow(2);
    EXPECT_EQ(script.made, (std::vector<qint64>{page1, page2, page2}));
}

TEST_F(BatchWindowTest, TypesetRendersWaitTheirTurnAndStaleOnesAreDropped) {
    const qint64 id = job("j", 5);
    auto w = make(2);
    select_job(*w, id);
    show_typeset_tab(*w);
    std::vector<qint64> pages;
    // Starts at row 1, since page 0 has nothing to render. The first two renders take both places
    // and the next two wait: four are counted, two of them running.
    for (int row = 1; row <= 4; ++row) {
        w->viewer()->page_list()->setCurrentRow(row);
        pages.push_back(w->viewer()->current_page()->id);
    }
    EXPECT_EQ(w->viewer()->typeset_render_count(), 4);
    EXPECT_EQ(w->viewer()->typeset_renders_running(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.started_now().size() == 2; }, 5000));

    // Its turn comes while page 4 is current: page 3 is dropped, page 4 runs.
    script.release(pages[0]);
    // The dropped page leaves the count as well, so only pages 2 and 4 remain of the four.
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.started_now().size() == 3; }, 5000));
    std::vector<qint64> started = script.started_now();
    std::sort(started.begin(), started.begin() + 2);  // the first two race each other
    EXPECT_EQ(started, (std::vector<qint64>{pages[0], pages[1], pages[3]}));
    EXPECT_EQ(w->viewer()->typeset_render_count(), 2);
    w->viewer()->page_list()->setCurrentRow(3);  // back to page 3: made again, and waits
    EXPECT_EQ(w->viewer()->typeset_render_count(), 3);
    EXPECT_EQ(w->viewer()->typeset_renders_running(), 2);
    // This time page 3 is the current one when a place becomes free, so it is started and not
    // dropped.
    script.release(pages[3]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.started_now().size() == 4; }, 5000));
    EXPECT_EQ(script.started_now().back(), pages[2]);
}

TEST_F(BatchWindowTest, BackOnAPageWhoseRenderIsPendingShowsThatAndNoOtherPage) {
    const qint64 id = job("j", 3);
    auto w = make();
    select_job(*w, id);
    show_typeset_tab(*w);
    w->viewer()->page_list()->setCurrentRow(1);
    const qint64 pending = w->viewer()->current_page()->id;
    // Both renders run side by side under the default limit of 4, so the later page can end first.
    w->viewer()->page_list()->setCurrentRow(2);
    script.release(w->viewer()->current_page()->id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows_image(*w); }, 5000));

    // The label holds the image of row 2 at this point; going back must replace it with the
    // progress text.
    w->viewer()->page_list()->setCurrentRow(1);
    EXPECT_FALSE(shows_image(*w));
    EXPECT_EQ(w->viewer()->typeset_label()->text(), QString::fromUtf8("Rendering typeset page…"));
    script.release(pending);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows_image(*w); }, 5000));
    // The height proves that the image belongs to this page and not to the one that ended earlier.
    EXPECT_EQ(w->viewer()->typeset_label()->pixmap().height(), 20 + pending);
}

TEST_F(BatchWindowTest, ClosingDropsRendersThatNeverStarted) {
    const qint64 id = job("j", 4);
    // With a limit of 1, the second render has to wait for as long as the first is blocked.
    auto w = make(1);
    select_job(*w, id);
    show_typeset_tab(*w);
    w->viewer()->page_list()->setCurrentRow(1);
    // Makes sure the first render has begun before the close; its id is taken from started_now()
    // below to release it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.started_now().size() == 1; }, 5000));
    w->viewer()->page_list()->setCurrentRow(2);  // waits its turn behind page 1
    ASSERT_EQ(w->viewer()->typeset_render_count(), 2);
    ASSERT_EQ(w->viewer()->typeset_renders_running(), 1);
    w->close();
    // The running one is parked; the waiting one is gone with its page copy.
    EXPECT_EQ(sorvane::core::parked_thread_count(), 1);
    script.release(script.started_now()[0]);
    EXPECT_TRUE(sorvane::core::wait_for_parked_threads(5000));
    // Handles pending deleteLater() calls by hand, since no event loop runs here after the close.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(sorvane::core::parked_thread_count(), 0);
    // Still one: the place freed by the first render did not start the waiting one.
    EXPECT_EQ(script.started_now().size(), 1u);
}

TEST_F(BatchWindowTest, AClickedLineIsPassedOnWithoutAScreenshot) {
    auto w = make();
    // The flag only says whether a screenshot came along, which keeps the pixmap out of the
    // comparison.
    std::vector<std::tuple<QString, QPoint, bool>> got;
    QObject::connect(w.get(), &BatchTranslateWindow::word_selected,
                     [&](const QString& text, const QPoint& pos, const std::optional<QPixmap>& shot) {
                         got.emplace_back(text, pos, shot.has_value());
                     });
    emit w->viewer()->page_view()->line_clicked(QString::fromUtf8("吹き出し"), QPoint(310, 420));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], std::make_tuple(QString::fromUtf8("吹き出し"), QPoint(310, 420), false));
}

TEST_F(BatchWindowTest, DestroyingTheWindowParksItsRenders) {
    const qint64 id = job("j", 2);
    auto w = make();
    select_job(*w, id);
    w->viewer()->page_list()->setCurrentRow(1);
    show_typeset_tab(*w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return script.started_now().size() == 1; }, 5000));
    // The render is still blocked here, so the destructor must not wait for its end. The thread is
    // parked and outlives the window.
    w.reset();
    EXPECT_EQ(sorvane::core::parked_thread_count(), 1);
    script.release(script.started_now()[0]);
    EXPECT_TRUE(sorvane::core::wait_for_parked_threads(5000));
}

}  // namespace

namespace {

TEST(TypesetCache, DropsTheLeastRecentlyShownToStayWithinItsBudget) {
    const QImage page = filled(100, 100, Qt::gray, QImage::Format_RGB32);  // 40,000 bytes
    // The budget has room for two such pages, 80,000 bytes, but not for three, 120,000.
    sorvane::manga::TypesetCache cache(100'000);
    cache.put(1, page);
    cache.put(2, page);
    ASSERT_TRUE(cache.take_look(1));  // 1 is now the more recent
    // The third page exceeds the budget. Page 2 goes, although it was put in after page 1, because
    // page 1 was looked at since.
    cache.put(3, page);
    EXPECT_TRUE(cache.contains(1));
    EXPECT_FALSE(cache.contains(2));
    EXPECT_TRUE(cache.contains(3));
    EXPECT_EQ(cache.bytes(), 80'000);
    cache.put(3, filled(10, 10, Qt::gray));  // replaced, not counted twice
    // Page 1 with 40,000 bytes plus the new page 3: 10 x 10 pixels of 4 bytes, 400 in all.
    EXPECT_EQ(cache.bytes(), 40'400);
    cache.put(4, filled(400, 400, Qt::gray));  // alone too big: kept, the rest goes
    EXPECT_EQ(cache.size(), 1);
    EXPECT_TRUE(cache.contains(4));
    EXPECT_FALSE(cache.take_look(2));
}

}  // namespace
