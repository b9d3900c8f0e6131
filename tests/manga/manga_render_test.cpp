/*
 * Checks the order in which a page's text blocks are read and the numbered badges painted at their
 * corners. Most tests write an image to a temporary folder, pass its path through
 * render_page_image() and probe pixels of the result. Expected colours come from over(), which
 * repeats the badge's blend by hand, and expected digits from draw_number_badge() called directly
 * on a fresh image. The palette mode is global state, so the test that switches it puts dark back
 * at the end.
 */
#include "ui/theme.h"
#include "manga/manga_render.h"
#include "page_fixtures.h"

#include <QFile>
#include <QFont>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace sorvane::manga;
using sorvane::testing::block;
using sorvane::testing::filled;
using sorvane::testing::PageFolder;
namespace theme = sorvane::ui::theme;

namespace {

const QColor kPage(120, 160, 200);

// The badge fill laid over an opaque colour.
QColor over(const QColor& below) {
    // The weights 220 and 35 add up to 255, so this is a fill with alpha 220, and the added 127
    // rounds to nearest. Over kPage red gives (26 * 220 + 120 * 35 + 127) / 255 = 39, and the full
    // result is (39, 44, 55).
    const auto mix = [](int fill, int base) { return (fill * 220 + base * 35 + 127) / 255; };
    return QColor(mix(26, below.red()), mix(26, below.green()), mix(32, below.blue()));
}

::testing::AssertionResult near(const QImage& image, int x, int y, const QColor& want) {
    const QColor got = image.pixelColor(x, y);
    // Two steps of slack per channel absorb rounding in the blend; alpha gets none, as the pixel
    // must be fully opaque.
    if (std::abs(got.red() - want.red()) <= 2 && std::abs(got.green() - want.green()) <= 2 &&
        std::abs(got.blue() - want.blue()) <= 2 && got.alpha() == 255)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << qPrintable(got.name(QColor::HexArgb))
                                         << ", want " << qPrintable(want.name());
}

QFont badge_font() {
    QFont font;
    font.setPointSize(11);
    font.setBold(true);
    return font;
}

}  // namespace

// The band is top / 100, rounded to nearest with halves going to the even number: 50 gives 0, 51
// gives 1, 150 and 250 both give 2, 251 gives 3. In the first and third cases the block expected
// second has the larger left, which shows that the band is compared before the left edge.
TEST(ReadingOrder, BandsOfTopEdgesThenRightToLeft) {
    struct Case {
        const char* name;
        std::vector<BatchLine> stored;
        QStringList expected;
    };
    const Case cases[] = {
        {"tops 50 and 51 fall in bands 0 and 1",
         {block(500, 51, 40, 20, "b"), block(0, 50, 40, 20, "a")},
         {"a", "b"}},
        {"tops 150 and 250 share band 2: right first",
         {block(0, 150, 40, 20, "left"), block(300, 250, 40, 20, "right")},
         {"right", "left"}},
        {"250 rounds to the even band, 251 does not",
         {block(900, 251, 40, 20, "lower"), block(0, 250, 40, 20, "upper")},
         {"upper", "lower"}},
        {"same band and left keep stored order; size plays no part",
         {block(5, 10, 300, 300, "x"), block(5, 40, 1, 1, "y"), block(5, 0, 40, 20, "z")},
         {"x", "y", "z"}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        QStringList got;
        for (const BatchLine& line : reading_order(c.stored)) got << line.text;
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(PageImage, BadgesCentredOnBlockCornersAndCutAtThePageEdge) {
    PageFolder folder;
    const QString path = folder.write("page.png", filled(200, 150, kPage));
    const QImage image = render_page_image(path, {block(100, 60, 40, 30), block(0, 0, 30, 30)});
    ASSERT_EQ(image.format(), QImage::Format_ARGB32);
    ASSERT_EQ(image.size(), QSize(200, 150));

    // Inside the circle but clear of the digit, then just outside the circle.
    for (const QPoint& d : {QPoint(-7, 0), QPoint(7, 0), QPoint(0, -8), QPoint(0, 8)})
        EXPECT_TRUE(near(image, 100 + d.x(), 60 + d.y(), over(kPage)));
    // Offsets of 8 and 12 px lie on either side of the circle's edge, which keeps the antialiased
    // rim out of the samples.
    for (const QPoint& d : {QPoint(-12, 0), QPoint(12, 0), QPoint(0, -12), QPoint(0, 12)})
        EXPECT_TRUE(near(image, 100 + d.x(), 60 + d.y(), kPage));
    // Only the quarter inside the page shows.
    EXPECT_TRUE(near(image, 7, 0, over(kPage)));
    EXPECT_TRUE(near(image, 0, 8, over(kPage)));
    EXPECT_TRUE(near(image, 12, 0, kPage));
}

TEST(PageImage, BadgesNumberedInReadingOrderNotStoredOrder) {
    PageFolder folder;
    const QString path = folder.write("page.png", filled(440, 80, Qt::white));
    std::vector<BatchLine> lines;
    for (int i = 0; i < 10; ++i) lines.push_back(block(20 + 40 * i, 30));  // left to right
    const QImage image = render_page_image(path, lines);

    // Right to left within the band: the leftmost block reads "10".
    for (int i = 0; i < 10; ++i) {
        // One badge alone on the same white ground. The format must be ARGB32 like the render's,
        // because == on QImage compares formats too.
        QImage expected = filled(440, 80, Qt::white, QImage::Format_ARGB32);
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            const auto& r = lines[std::size_t(i)].rect;
            draw_number_badge(p, QRect(r[0], r[1], r[2], r[3]), 10 - i, badge_font(), false);
        }
        // The 22 px square is centred on the block's corner at y 30, hence the top of 19. Corners
        // are 40 px apart, so no neighbour gets in: for i = 0 it covers x 9 to 30, and the next
        // square starts at 49.
        const QRect square(20 + 40 * i - 11, 19, 22, 22);
        EXPECT_EQ(image.copy(square), expected.copy(square)) << "badge " << 10 - i;
    }
}

TEST(PageImage, FileResolutionAndHighDpiNameDoNotScaleTheBadges) {
    PageFolder folder;
    const std::vector<BatchLine> lines{block(60, 40)};
    const QImage plain = render_page_image(folder.write("plain.png", filled(120, 80, kPage)), lines);
    QImage dense = filled(120, 80, kPage);
    // A point size becomes pixels through the image's resolution: if the file's 300 dpi reached
    // the painter, 11 pt would grow to about 46 px.
    dense.setDotsPerMeterX(11811);  // 300 dpi
    dense.setDotsPerMeterY(11811);
    // Qt's image reader takes "@2x" in a file name as a device pixel ratio of 2, which would
    // double the painted badge; == does not compare the ratio, so it is checked on its own.
    const QImage rendered = render_page_image(folder.write("dense@2x.png", dense), lines);
    EXPECT_EQ(rendered.size(), QSize(120, 80));
    EXPECT_EQ(rendered.devicePixelRatio(), 1.0);
    EXPECT_EQ(rendered.convertToFormat(QImage::Format_ARGB32), plain);
}

TEST(PageImage, LaterBadgeInReadingOrderLiesOnTop) {
    PageFolder folder;
    const QString path = folder.write("page.png", filled(200, 200, Qt::white));
    const BatchLine first = block(106, 100);  // further right: "1", drawn first
    const BatchLine second = block(100, 100);
    // Where the first badge's digit sits and the second's does not reach.
    const auto brightest = [](const QImage& image) {
        int most = 0;
        for (int y = 96; y <= 104; ++y)
            for (int x = 105; x <= 108; ++x) most = std::max(most, image.pixelColor(x, y).lightness());
        return most;
    };
    // The stored order is the reverse of the reading order, so painting in stored order would
    // leave the first digit on top and fail. Under the second badge's fill even pure white drops
    // to (26 * 220 + 255 * 35 + 127) / 255 = 57 in red, well below 128.
    EXPECT_LT(brightest(render_page_image(path, {second, first})), 128);

    // The probe does see the digit when the first badge is on top.
    QImage reversed = filled(200, 200, Qt::white, QImage::Format_ARGB32);
    {
        QPainter p(&reversed);
        p.setRenderHint(QPainter::Antialiasing);
        draw_number_badge(p, QRect(100, 100, 40, 20), 2, badge_font(), false);
        draw_number_badge(p, QRect(106, 100, 40, 20), 1, badge_font(), false);
    }
    EXPECT_GT(brightest(reversed), 200);
}

TEST(NumberBadge, HighlightTakesTheAccentReadWhenDrawing) {
    const auto fill_of = [](bool highlighted) {
        QImage image = filled(60, 60, kPage, QImage::Format_ARGB32);
        QPainter p(&image);
        draw_number_badge(p, QRect(30, 30, 10, 10), 3, badge_font(), highlighted);
        // The return value is built before p would be destroyed, so painting has to be ended by
        // hand first.
        p.end();
        return image;
    };
    theme::set_mode(QStringLiteral("dark"));
    EXPECT_TRUE(near(fill_of(true), 23, 30, QColor(theme::ACCENT())));
    EXPECT_TRUE(near(fill_of(false), 23, 30, over(kPage)));
    // Both palettes share the accent today; the badge follows whichever is installed.
    theme::set_mode(QStringLiteral("light"));
    EXPECT_TRUE(near(fill_of(true), 23, 30, QColor(theme::ACCENT())));
    theme::set_mode(QStringLiteral("dark"));
}

TEST(PageImage, TransparencyRendersWhiteAtNativeSize) {
    QImage page(40, 30, QImage::Format_ARGB32);
    // The invisible pixels carry red 200 on purpose: dropping the alpha instead of laying the page
    // on white would turn (30, 20) red.
    page.fill(qRgba(200, 0, 0, 0));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x) page.setPixel(x, y, qRgba(10, 200, 30, 255));
    PageFolder folder;
    const QImage image = render_page_image(folder.write("alpha.png", page), {});
    ASSERT_EQ(image.size(), QSize(40, 30));
    EXPECT_TRUE(near(image, 5, 5, QColor(10, 200, 30)));
    EXPECT_TRUE(near(image, 30, 20, Qt::white));
}

TEST(PageImage, UnreadableFileGivesANullImage) {
    PageFolder folder;
    QFile garbage(folder.path("garbage.png"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not an image at all");
    garbage.close();
    for (const QString& path : {folder.path("missing.png"), folder.path("garbage.png")}) {
        const QImage image = render_page_image(path, {block(0, 0)});
        EXPECT_TRUE(image.isNull()) << qPrintable(path);
        EXPECT_EQ(image.size(), QSize(0, 0));
    }
}

TEST(PageFile, AHighResolutionPageIsReadAndAnAbsurdOneRefusedSayingWhy) {
    PageFolder folder;
    // 6000 × 6000 decodes to 144 MB, past Qt's default limit of 128 MB.
    const QString big = folder.path("big.png");
    {
        QImage page(6000, 6000, QImage::Format_RGB32);
        page.fill(kPage);
        ASSERT_TRUE(page.save(big, "PNG", 90));  // light compression: fast
    }
    QString why;
    const QImage read = read_page_file(big, &why);
    EXPECT_EQ(read.size(), QSize(6000, 6000)) << qPrintable(why);
    EXPECT_EQ(render_page_image(big, {}).size(), QSize(6000, 6000));

    // A header that declares 30000 × 30000 pixels is refused before decoding.
    QFile absurd(folder.path("absurd.ppm"));
    ASSERT_TRUE(absurd.open(QIODevice::WriteOnly));
    absurd.write("P6\n30000 30000\n255\n");
    // These 300 bytes are far short of the 2.7 billion that the declared size needs at 3 bytes a
    // pixel, so a decoding error would be possible too; the exact message below tells the two
    // apart.
    absurd.write(QByteArray(300, '\0'));
    absurd.close();
    EXPECT_TRUE(read_page_file(absurd.fileName(), &why).isNull());
    // The declared size is 900 megapixels against a limit of 100, while the page read above has
    // 36.
    EXPECT_EQ(why, QString::fromUtf8(
                       "The image is 30000 × 30000 pixels, larger than a page can be (at most 100 megapixels)."));
}
