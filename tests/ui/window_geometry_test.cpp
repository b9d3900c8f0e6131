/*
 * Checks that window sizes survive a save and a reload of the configuration, and that a window is
 * moved and shrunk to fit the screen's work area. The first test goes through the stored settings
 * by window name; the second works from the primary screen's real area, so its cases scale with
 * the machine it runs on.
 */
#include "core/config.h"
#include "ui/window_geometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

using namespace sorvane::core;
using namespace sorvane::ui;

TEST(WindowGeometry, RemembersEachWindowSizeAcrossRestarts) {
    Config cfg = Config::load();
    QWidget history;
    // Nothing is stored under this name yet, so the given default size applies.
    window_geometry::restore(&history, cfg, QStringLiteral("history"), 1000, 600);
    EXPECT_EQ(history.size(), QSize(1000, 600));

    history.resize(4000, 3000);  // larger than any screen: kept as is
    window_geometry::save(&history, cfg, QStringLiteral("history"));

    // Loading again reads what save() put on disk, with nothing carried over from cfg.
    const Config restarted = Config::load();
    QWidget again, words;
    window_geometry::restore(&again, restarted, QStringLiteral("history"), 1000, 600);
    window_geometry::restore(&words, restarted, QStringLiteral("words"), 780, 480);
    EXPECT_EQ(again.size(), QSize(4000, 3000));
    EXPECT_EQ(words.size(), QSize(780, 480));
    // Falling back to the default must not create an entry.
    EXPECT_FALSE(restarted.window_geometry.contains(QStringLiteral("words")));
}

TEST(WindowGeometry, OpensInsideTheWorkAreaWithRoomForItsFrame) {
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    struct Case {
        const char* name;
        QSize size;
        QSize minimum;
    };
    const Case cases[] = {
        {"small", {300, 200}, {0, 0}},
        {"taller than the area", {400, area.height() + 35}, {0, 0}},
        {"wider and taller", {area.width() * 2, area.height() * 2}, {0, 0}},
        {"cannot shrink enough", {400, area.height() + 100}, {200, area.height() + 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        // The minimum goes first because resize() is held to it.
        window.setMinimumSize(c.minimum);
        window.resize(c.size);
        window_geometry::place_in_work_area(&window);
        // A window's position is its frame's; the frame is added around it.
        const QRect outer(window.pos(), window.size().grownBy(QMargins(window_geometry::kFrameSide,
                                                                       window_geometry::kTitleBar,
                                                                       window_geometry::kFrameSide,
                                                                       window_geometry::kFrameSide)));
        EXPECT_GE(outer.top(), area.top());
        EXPECT_GE(outer.left(), area.left());
        // With a minimum 100 px taller than the area the window cannot fit; then just its top left
        // corner has to be inside, which keeps the title bar in reach.
        if (c.minimum.height() <= area.height()) {
            EXPECT_TRUE(area.contains(outer)) << outer.x() << "," << outer.y() << " " << outer.width() << "x"
                                              << outer.height();
        }
        EXPECT_GE(window.width(), c.minimum.width());
    }
}
