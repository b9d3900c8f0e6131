#include "core/config.h"
#include "ui/window_geometry.h"

#include <QWidget>
#include <gtest/gtest.h>

using namespace sorvane::core;
using namespace sorvane::ui;

TEST(WindowGeometry, RemembersEachWindowSizeAcrossRestarts) {
    Config cfg = Config::load();
    QWidget history;
    window_geometry::restore(&history, cfg, QStringLiteral("history"), 1000, 600);
    EXPECT_EQ(history.size(), QSize(1000, 600));

    history.resize(4000, 3000);  // larger than any screen: kept as is
    window_geometry::save(&history, cfg, QStringLiteral("history"));

    const Config restarted = Config::load();
    QWidget again, words;
    window_geometry::restore(&again, restarted, QStringLiteral("history"), 1000, 600);
    window_geometry::restore(&words, restarted, QStringLiteral("words"), 780, 480);
    EXPECT_EQ(again.size(), QSize(4000, 3000));
    EXPECT_EQ(words.size(), QSize(780, 480));
    EXPECT_FALSE(restarted.window_geometry.contains(QStringLiteral("words")));
}
