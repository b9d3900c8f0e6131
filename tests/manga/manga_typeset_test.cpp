/*
 * Checks that a page's text blocks are whitened and their translations drawn in: through
 * render_typeset_image() on files in a temporary folder, through detail::fit_and_draw() on a blank
 * image, and through the worker thread that reports by signals. Drawn text is judged by counting
 * dark pixels in chosen areas, not by exact glyph shapes, which depend on the fonts at hand. For
 * the worker, HeldWorker pauses a render midway and watch() gathers the signals that arrive, so a
 * test can place a stop request at an exact point of the run.
 */
#include "core/file_error.h"
#include "manga/manga_typeset.h"
#include "manga/typeset_worker.h"
#include "page_fixtures.h"
#include "support/test_helpers.h"

#include <QCoreApplication>
#include <QPainter>
#include <QSemaphore>
#include <gtest/gtest.h>

#include <optional>

using namespace sorvane::manga;
using sorvane::stores::batch_archive::BatchLine;
using sorvane::stores::batch_archive::BatchPage;
using sorvane::testing::block;
using sorvane::testing::filled;
using sorvane::testing::PageFolder;

namespace {

// A white page with a black mark (the "Japanese") inside each block.
QImage page_with_marks(int width, int height, const std::vector<BatchLine>& lines) {
    QImage image = filled(width, height, Qt::white);
    QPainter p(&image);
    for (const BatchLine& line : lines)
        p.fillRect(QRect(line.rect[0], line.rect[1], line.rect[2], line.rect[3]).adjusted(2, 2, -2, -2), Qt::black);
    return image;
}

// Pixels of `area` darker than light grey.
int dark_pixels(const QImage& image, const QRect& area) {
    int count = 0;
    // The area is cut to the part inside the image; with no overlap the rect is empty, its bottom
    // above its top, and the count stays 0.
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) count += image.pixelColor(x, y).lightness() < 160;
    return count;
}

QImage blank(int width, int height) { return filled(width, height, Qt::white, QImage::Format_RGB888); }

}  // namespace

TEST(Typeset, BlocksErasedAndTranslationsDrawnInside) {
    const std::vector<BatchLine> lines{block(20, 20, 100, 60, "話", ""), block(160, 20, 120, 60, "言", "Hi there")};
    PageFolder folder;
    const QImage page = page_with_marks(300, 200, lines);
    const QImage image = render_typeset_image(folder.write("page.png", page), lines);
    ASSERT_EQ(image.format(), QImage::Format_RGB888);
    ASSERT_EQ(image.size(), QSize(300, 200));

    // The area is the block plus 5 px on each side, so leftover edges of the mark would count as
    // well.
    EXPECT_EQ(dark_pixels(image, QRect(15, 15, 110, 70)), 0) << "empty translation: erased and blank";
    EXPECT_GT(dark_pixels(image, QRect(164, 24, 112, 52)), 0) << "translation drawn";
    EXPECT_EQ(dark_pixels(image, QRect(160, 20, 4, 60)), 0) << "text starts at the margin";
    // Away from the blocks the page is untouched.
    EXPECT_EQ(image.copy(0, 120, 300, 80), page.convertToFormat(QImage::Format_RGB888).copy(0, 120, 300, 80));
}

TEST(Typeset, BlocksAtAndPastThePageEdgeEraseUpToTheEdge) {
    // The blocks start at the corner, cross the left and bottom edges, cross the right edge (280 +
    // 40 = 320 on a 300 px page) and lie wholly outside, where there is nothing to erase.
    const std::vector<BatchLine> lines{block(0, 0, 30, 20), block(-10, 170, 60, 50), block(280, 100, 40, 30),
                                       block(500, 500, 10, 10)};
    QImage page = page_with_marks(300, 200, lines);
    // The temporary painter ends with this statement, before the page is saved. The 20 × 20 square
    // must still count 400 dark pixels afterwards, so erasing outside the blocks would show.
    QPainter(&page).fillRect(QRect(100, 60, 20, 20), Qt::black);  // no block here
    PageFolder folder;
    const QImage image = render_typeset_image(folder.write("edge.png", page), lines);
    ASSERT_EQ(image.size(), QSize(300, 200));
    EXPECT_EQ(dark_pixels(image, QRect(0, 0, 35, 25)), 0);
    EXPECT_EQ(dark_pixels(image, QRect(0, 165, 55, 35)), 0);
    EXPECT_EQ(dark_pixels(image, QRect(275, 95, 25, 40)), 0);
    EXPECT_EQ(dark_pixels(image, QRect(100, 60, 20, 20)), 400);
}

TEST(Typeset, AlphaIsDroppedNotComposited) {
    QImage page(20, 10, QImage::Format_ARGB32);
    page.fill(qRgba(200, 0, 0, 0));
    PageFolder folder;
    const QString path = folder.write("alpha.png", page);
    // The test means something only if the PNG keeps red 200 under alpha 0. The render must then
    // show that red, where render_page_image() gives white.
    ASSERT_EQ(QImage(path).pixel(5, 5), qRgba(200, 0, 0, 0)) << "the file keeps the stored colour";
    const QImage image = render_typeset_image(path, {});
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    EXPECT_EQ(image.pixelColor(5, 5), QColor(200, 0, 0));
}

TEST(Typeset, UnreadablePageRaisesAFileError) {
    PageFolder folder;
    const QString missing = folder.path("missing.png");
    try {
        render_typeset_image(missing, {block(0, 0)});
        FAIL() << "no error";
    } catch (const sorvane::core::FileError& e) {
        EXPECT_EQ(e.path(), missing);
    }
}

TEST(FitAndDraw, StartsAtHalfTheHeightAndShrinksToTheFloor) {
    struct Case {
        const char* name;
        QString text;
        QRect rect;
        int size;
    };
    // The start size is half the height, held between 9 and 28: a height of 200 gives 100 and is
    // cut to 28, 20 gives 10 and shrinks to 9, 17 gives 8 and is raised to 9. A size of -1 marks a
    // case that depends on font metrics, so only 9 < size < 30 is checked.
    const Case cases[] = {
        {"short text in a tall block keeps its start (capped at 28)", "Hi", QRect(10, 10, 300, 200), 28},
        {"one line at the start size fits", "Hi", QRect(10, 10, 300, 60), 28},
        {"fits after shrinking", "Where are you going now?", QRect(10, 10, 120, 60), -1},
        {"20 px high: from 10 to the floor", "Hi", QRect(10, 10, 200, 20), 9},
        {"17 px high: starts at the floor", "Hi", QRect(10, 10, 200, 17), 9},
    };
    for (const Case& c : cases) {
        QImage image = blank(400, 300);
        QPainter p(&image);
        const int size = detail::fit_and_draw(p, c.text, c.rect);
        if (c.size > 0) {
            EXPECT_EQ(size, c.size) << c.name;
        } else {
            EXPECT_LT(size, c.rect.height() / 2) << c.name;
            EXPECT_GT(size, 9) << c.name;
        }
    }
}

TEST(FitAndDraw, TextThatDoesNotFitRunsOnUnclipped) {
    struct Case {
        const char* name;
        QString text;
        QRect rect;
        int size;
        QRect overflow;  // where text shows outside the block
    };
    const Case cases[] = {
        {"long text at 9 pt continues below", "This sentence is far too long for such a small bubble",
         QRect(50, 50, 80, 20), 9, QRect(50, 71, 80, 100)},
        // Only the height is fitted: one line that is too wide keeps its size.
        {"a single long word runs past the right edge", "Incomprehensibilities", QRect(50, 50, 40, 60), 28,
         QRect(91, 50, 300, 60)},
    };
    for (const Case& c : cases) {
        QImage image = blank(400, 300);
        QPainter p(&image);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        const int size = detail::fit_and_draw(p, c.text, c.rect);
        p.end();
        EXPECT_EQ(size, c.size) << c.name;
        EXPECT_GT(dark_pixels(image, c.overflow), 0) << c.name;
        // Text may spill down and to the right only. Both blocks start at (50, 50), so with the 4
        // px margin the rows and columns below 54 must stay clear.
        EXPECT_EQ(dark_pixels(image, QRect(0, 0, 400, c.rect.top() + 4)), 0) << c.name;
        EXPECT_EQ(dark_pixels(image, QRect(0, 0, c.rect.left() + 4, 300)), 0) << c.name;
    }
}

namespace {

// Holds the render until the test lets it go, then answers as told.
class HeldWorker : public TypesetRenderWorker {
public:
    HeldWorker(BatchPage page, bool throws) : TypesetRenderWorker(std::move(page)), throws_(throws) {}
    QSemaphore entered, release;

protected:
    QImage render() override {
        // Signalled before blocking, so a test that has acquired entered knows that render() is
        // running and cannot end until release is given. The throw comes after the wait, which
        // lets a failure arise later than a stop request.
        entered.release();
        release.acquire();
        if (throws_) throw sorvane::Error("late failure");
        return blank(4, 4);
    }

private:
    bool throws_;
};

struct Outcome {
    std::optional<QImage> done;
    std::optional<QString> failed;
    bool finished = false;
    qint64 page_id = 0;
};

Outcome watch(TypesetRenderWorker& worker, const std::function<void()>& run) {
    Outcome out;
    // The receiver lives in the calling thread, so signals emitted from the worker's thread are
    // queued for it and the lambdas can write to out without a lock. The connections must be made
    // before run() starts the worker.
    QObject receiver;
    QObject::connect(&worker, &TypesetRenderWorker::done, &receiver, [&](qint64 id, const QImage& image) {
        out.page_id = id;
        out.done = image;
    });
    QObject::connect(&worker, &TypesetRenderWorker::failed, &receiver, [&](qint64 id, const QString& message) {
        out.page_id = id;
        out.failed = message;
    });
    QObject::connect(&worker, &QThread::finished, &receiver, [&] { out.finished = true; });
    run();
    EXPECT_TRUE(sorvane::testing::joined(worker));
    // Delivers the queued signals. It has to follow the join: earlier, the worker might not have
    // posted them all yet.
    QCoreApplication::processEvents();
    return out;
}

}  // namespace

TEST(TypesetWorker, ReportsTheImageOrTheKindAndTextOfTheFailure) {
    PageFolder folder;
    const QString path = folder.write("page.png", filled(60, 40, Qt::white));
    TypesetRenderWorker good(BatchPage{11, 1, path, 0, {block(5, 5, 40, 20, "話", "Hi")}});
    const Outcome ok = watch(good, [&] { good.start(); });
    ASSERT_TRUE(ok.done.has_value());
    EXPECT_EQ(ok.page_id, 11);
    EXPECT_EQ(ok.done->size(), QSize(60, 40));
    EXPECT_FALSE(ok.failed.has_value());
    EXPECT_TRUE(ok.finished);

    const QString missing = folder.path("missing.png");
    TypesetRenderWorker bad(BatchPage{12, 1, missing, 1, {block(5, 5)}});
    const Outcome failed = watch(bad, [&] { bad.start(); });
    EXPECT_EQ(failed.page_id, 12);
    // An optional without a value is unequal to any string, so this also proves that failed was
    // sent. The text is the kind of error, the path and the reason.
    EXPECT_EQ(failed.failed, QStringLiteral("FileError: ") + missing + QStringLiteral(": File not found"));
    EXPECT_FALSE(failed.done.has_value());
    EXPECT_TRUE(failed.finished);
}

TEST(TypesetWorker, StopBeforeOrDuringTheRenderDropsTheOutcome) {
    HeldWorker before(BatchPage{1, 1, {}, 0, {}}, false);
    const Outcome early = watch(before, [&] {
        before.request_stop();
        // Given in advance so that a render started by mistake would run through instead of
        // blocking the join; entered would then read 1.
        before.release.release();
        before.start();
    });
    EXPECT_EQ(before.entered.available(), 0) << "never rendered";
    EXPECT_TRUE(early.finished);
    EXPECT_FALSE(early.done || early.failed);

    for (const bool throws : {false, true}) {
        HeldWorker during(BatchPage{2, 1, {}, 0, {}}, throws);
        const Outcome late = watch(during, [&] {
            during.start();
            ASSERT_TRUE(during.entered.tryAcquire(1, 10000));
            // The render is already under way, so a check made before it cannot catch this
            // request: the outcome has to be dropped afterwards, be it an image or an exception.
            // Stopping before releasing keeps the render from finishing first.
            during.request_stop();
            during.release.release();
        });
        EXPECT_TRUE(late.finished) << throws;
        EXPECT_FALSE(late.done || late.failed) << throws;
    }
}
