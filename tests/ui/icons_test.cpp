/*
 * Checks the glyph pixmaps: how they are cached, which names are accepted and what gets painted.
 * Rendered pixmaps are kept in one memo for the whole process, keyed by name, colour text and
 * size, so the tests compare its size with a value taken at their start. The exact counts in the
 * first test need its entries to be new. It therefore has to run before the last test, which
 * renders the same glyphs in the same colour.
 */
#include "ui/icons.h"

#include <QImage>
#include <gtest/gtest.h>

#include "support/qt_printers.h"

namespace icons = sorvane::ui::icons;

namespace {

const QString kMuted = QStringLiteral("#8a8a94");

TEST(Icons, SameGlyphColourAndSizeIsRenderedOnceAndShared) {
    const int before = icons::detail::memo_size();
    const QPixmap first = icons::pixmap(QStringLiteral("chevron-down"), kMuted, 12);
    const QPixmap second = icons::pixmap(QStringLiteral("chevron-down"), kMuted, 12);
    // Equal cache keys mean that both pixmaps share the same data, not merely the same look.
    EXPECT_EQ(first.cacheKey(), second.cacheKey());
    EXPECT_EQ(icons::detail::memo_size(), before + 1);

    // Icons are new objects each time, over the one stored pixmap.
    const QIcon a = icons::icon(QStringLiteral("search"), kMuted);
    // Leaving the size out means 16, so both icons use one entry and the memo grows by one.
    const QIcon b = icons::icon(QStringLiteral("search"), kMuted, 16);
    EXPECT_NE(a.cacheKey(), b.cacheKey());
    EXPECT_EQ(icons::detail::memo_size(), before + 2);
    EXPECT_EQ(icons::pixmap(QStringLiteral("search"), kMuted).cacheKey(),
              icons::pixmap(QStringLiteral("search"), kMuted, 16).cacheKey());
    EXPECT_EQ(icons::detail::memo_size(), before + 2);

    // Colour text is compared as text: a different case is another entry.
    icons::pixmap(QStringLiteral("search"), kMuted.toUpper());
    EXPECT_EQ(icons::detail::memo_size(), before + 3);
}

TEST(Icons, UnknownNameFailsWithTheNameAndStoresNothing) {
    const int before = icons::detail::memo_size();
    // Caught by hand instead of with EXPECT_THROW, because the name and message inside the error
    // are checked as well.
    try {
        icons::pixmap(QStringLiteral("serach"), kMuted);
        FAIL() << "no error for an unknown glyph";
    } catch (const icons::UnknownIconError& e) {
        EXPECT_EQ(e.name(), QStringLiteral("serach"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("serach")));
    }
    // Names are case sensitive: "Search" is unknown although "search" exists.
    EXPECT_THROW(icons::icon(QStringLiteral("Search"), kMuted), icons::UnknownIconError);
    EXPECT_EQ(icons::detail::memo_size(), before);
    EXPECT_FALSE(icons::pixmap(QStringLiteral("search"), kMuted).isNull());
}

// At 24 pixels one view box unit is one pixel, so a point can be read straight from the glyph's
// outline and used as a pixel coordinate.
struct Probe {
    const char* glyph;
    QPoint point;  // in the 24 by 24 view box, rendered at 24 pixels
    bool painted;
};

TEST(Icons, OutlinesStayHollowAndOnlyTheSpeakerIsSolid) {
    const Probe probes[] = {
        {"search", {11, 11}, false},  // inside the ring
        {"search", {11, 4}, true},    // on the ring
        {"close", {12, 12}, true},    // where the diagonals cross
        {"speaker", {8, 12}, true},   // inside the cone
        {"speaker", {15, 12}, true},  // inside the sound wave
        {"plus", {8, 8}, false},
        {"plus", {12, 8}, true},
        {"bookmark", {12, 10}, false},  // inside the ribbon
        {"bookmark", {5, 10}, true},    // its left edge
        {"chevron-down", {12, 14}, true},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.glyph);
        const QImage image = icons::pixmap(QString::fromLatin1(p.glyph), QStringLiteral("#3ba55d"), 24).toImage();
        const QColor pixel = image.pixelColor(p.point);
        if (p.painted) {
            // Strokes have smoothed edges, so a painted point need only be more than half opaque,
            // while an unpainted one must be fully transparent.
            EXPECT_GT(pixel.alpha(), 128) << p.point.x() << "," << p.point.y();
            const QColor want(QStringLiteral("#3ba55d"));
            // The small tolerance allows for rounding when a partly transparent pixel is converted
            // back to its plain colour.
            EXPECT_NEAR(pixel.red(), want.red(), 2);
            EXPECT_NEAR(pixel.green(), want.green(), 2);
            EXPECT_NEAR(pixel.blue(), want.blue(), 2);
        } else {
            EXPECT_EQ(pixel.alpha(), 0) << p.point.x() << "," << p.point.y();
        }
    }
}

TEST(Icons, ResultIsExactlySizeSquareAndTransparentAroundTheGlyph) {
    for (const char* name : {"search", "bookmark", "plus", "refresh", "close", "chevron-down", "sorvane-ears",
                             "speaker"}) {
        for (int size : {12, 16, 20, 48}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(size));
            const QPixmap pm = icons::pixmap(QString::fromLatin1(name), kMuted, size);
            EXPECT_EQ(pm.size(), QSize(size, size));
            // At ratio 1 the pixmap's size in pixels is also its size on the widget, whatever the
            // screen's scaling.
            EXPECT_EQ(pm.devicePixelRatio(), 1.0);
            const QImage image = pm.toImage();
            EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
            EXPECT_EQ(image.pixelColor(size - 1, 0).alpha(), 0);
            int painted = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) painted += image.pixelColor(x, y).alpha() > 0;
            // Transparent corners alone would also pass for a blank pixmap.
            EXPECT_GT(painted, 0);
        }
    }
}

}  // namespace
