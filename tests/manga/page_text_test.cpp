/*
 * Checks the caption box drawn next to a text block and the transcripts made from pages, as plain
 * text and as HTML. Captions are drawn into a white image and found again from the pixels that
 * changed, then compared with a box computed from font metrics. Transcripts are compared as whole
 * strings, so line breaks and spaces count. The HTML takes its colour from the global palette
 * mode, which the last test sets itself and returns to dark.
 */
#include "ui/theme.h"
#include "manga/page_text.h"
#include "page_fixtures.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <gtest/gtest.h>

using namespace sorvane::manga;
using sorvane::stores::batch_archive::BatchLine;
using sorvane::stores::batch_archive::BatchPage;
using sorvane::testing::block;
namespace theme = sorvane::ui::theme;

namespace {

// The canvas sits at this offset inside a larger image, so a box pushed off
// the canvas's top stays visible.
const QPoint kOrigin(100, 200);

// The caption box as drawn, in canvas coordinates: the extent of every pixel
// the drawing changed.
QRect drawn_caption(const QRect& anchor, const QString& text, int canvas_width, int canvas_height, const QFont& font) {
    // Leaves 200 px above and below the canvas, 100 px to its left and 900 px to its right, so a
    // box outside the canvas is still measured in full.
    QImage image(canvas_width + 1000, canvas_height + 2 * kOrigin.y(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.translate(kOrigin);
        p.setFont(font);
        draw_caption(p, anchor, text, canvas_width, canvas_height);
    }
    QRect found;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgba(255, 255, 255, 255)) found |= QRect(x, y, 1, 1);
    // Back to canvas coordinates, where a box above the canvas has a negative top.
    return found.translated(-kOrigin);
}

}  // namespace

TEST(Caption, BelowTheAnchorPulledLeftOrLiftedAboveWhenOutOfRoom) {
    QFont font;
    font.setPointSize(11);
    // Only lends its resolution: metrics taken for an image of this kind match those of the
    // painter in drawn_caption().
    QImage device(1, 1, QImage::Format_ARGB32);
    const QFontMetrics metrics(font, &device);
    const auto measured = [&](int wrap, const QString& text) {
        // The box is the wrapped text plus 8 px on the left and right and 6 px above and below.
        return metrics.boundingRect(QRect(0, 0, wrap, 400), Qt::TextWordWrap, text).size() + QSize(16, 12);
    };
    const QString short_text = QStringLiteral("Where are you going?");
    const QString wrapping = QStringLiteral("one two three four five six seven eight nine ten");
    const QString unbreakable = QStringLiteral("Aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");

    struct Case {
        const char* name;
        QRect anchor;
        QString text;
        QSize canvas;
        int wrap;
        // Where the box's top-left should be, given its size.
        std::function<QPoint(QSize)> top_left;
    };
    // Below the anchor the box starts 6 px after QRect::bottom(), which is 69 for top 50 and
    // height 20, hence 75. At left 750 only 50 px remain of 800, so the wrap width is raised to
    // 100 and the box moved until it ends at 800. An anchor at top 570 would put the box at 595,
    // too low for a 600 px canvas, so it goes above.
    const Case cases[] = {
        {"room below", QRect(50, 50, 40, 20), short_text, {800, 600}, 600, [](QSize) { return QPoint(50, 75); }},
        {"right edge: wrap raised to 100 and box pulled left", QRect(750, 50, 40, 20), wrapping, {800, 600}, 100,
         [](QSize box) { return QPoint(800 - box.width(), 75); }},
        {"box wider than the canvas starts at 0", QRect(60, 10, 20, 20), unbreakable, {100, 600}, 100,
         [](QSize) { return QPoint(0, 35); }},
        {"near the bottom: above the anchor", QRect(50, 570, 40, 20), short_text, {800, 600}, 600,
         [](QSize box) { return QPoint(50, 570 - box.height() - 6); }},
        {"near the top of a short canvas: above the canvas", QRect(50, 5, 40, 20), short_text, {800, 40}, 600,
         [](QSize box) { return QPoint(50, 5 - box.height() - 6); }},
    };
    for (const Case& c : cases) {
        const QSize size = measured(c.wrap, c.text);
        const QRect got = drawn_caption(c.anchor, c.text, c.canvas.width(), c.canvas.height(), font);
        EXPECT_EQ(got, QRect(c.top_left(size), size)) << c.name;
    }
    EXPECT_LT(drawn_caption(QRect(50, 5, 40, 20), short_text, 800, 40, font).top(), 0);
}

TEST(Transcript, PlainTextPerPageInReadingOrder) {
    const BatchPage two_lines{1, 7, QStringLiteral("/jobs/ch1/p01.png"), 0,
                              {block(100, 300, 40, 20, QStringLiteral("さようなら"), QString()),
                               block(500, 10, 40, 20, QStringLiteral("こんにちは"), QStringLiteral("Hello"))}};
    // The heading number is the zero-based index plus one, so 4 gives "Page 5" even though this
    // page is alone in its list.
    const BatchPage empty{2, 7, QStringLiteral("/jobs/ch1/p05.png"), 4, {}};
    const QString title = QStringLiteral("ch1 \u2014 Batch Translate transcript\n");
    struct Case {
        const char* name;
        std::vector<BatchPage> pages;
        QString expected;
    };
    // The line at top 10 is numbered 1 although it is stored second. An empty translation still
    // gets its line, holding just the three spaces of indent.
    const Case cases[] = {
        {"one page",
         {two_lines},
         title + QStringLiteral("\n=== Page 1 (p01.png) ===\n1. こんにちは\n   Hello\n2. さようなら\n   \n")},
        {"a page without lines", {empty}, title + QStringLiteral("\n=== Page 5 (p05.png) ===\n(no text detected)\n")},
        {"no pages", {}, title},
    };
    for (const Case& c : cases) EXPECT_EQ(render_transcript_text(QStringLiteral("ch1"), c.pages), c.expected) << c.name;
}

TEST(Transcript, HtmlEscapesOnceInTheMutedColourOfTheMoment) {
    theme::set_mode(QStringLiteral("dark"));
    const std::vector<BatchLine> lines{
        block(0, 200, 40, 20, QStringLiteral("下"), QStringLiteral("line\nbreak")),
        block(0, 0, 40, 20, QStringLiteral("a & b <i>\"q\" it's"), QStringLiteral("&amp; é"))};
    // The text "&amp;" must become "&amp;amp;", as input is taken literally and escaped a single
    // time; the newline stays as it is. One arg() call fills both %1 marks.
    EXPECT_EQ(transcript_html(lines),
              QStringLiteral("<p><b>1.</b> a &amp; b &lt;i&gt;&quot;q&quot; it&#x27;s<br><span style=\"color:%1;\">"
                             "&amp;amp; é</span></p>"
                             "<p><b>2.</b> 下<br><span style=\"color:%1;\">line\nbreak</span></p>")
                  .arg(theme::TEXT_MUTED()));
    EXPECT_EQ(transcript_html({}), QStringLiteral("<p style=\"color:%1;\">No text detected on this page.</p>").arg(theme::TEXT_MUTED()));

    theme::set_mode(QStringLiteral("light"));
    // A literal colour here, so the test fails if the mode set just before is not picked up at the
    // call.
    EXPECT_EQ(transcript_html({}), QStringLiteral("<p style=\"color:#6b6b76;\">No text detected on this page.</p>"));
    theme::set_mode(QStringLiteral("dark"));
}
