// The capture overlay on Xvfb with openbox, with and without xcompmgr: the
// probe program runs the overlay on the desk and reports what it saw.
#include <gtest/gtest.h>

#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

#include "support/qt_printers.h"
#include "support/probe_run.h"
#include "support/x11_desk.h"

using sorvane::testing::X11Desk;

namespace {

QMap<QString, QString> run_probe(const X11Desk& desk, const QStringList& args) {
    return sorvane::testing::run_probe(desk.display(), OVERLAY_PROBE, args);
}

TEST(OverlayOnX11, WithoutACompositorALiveRequestOpensFrozen) {
    X11Desk desk({.window_manager = true});
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    EXPECT_EQ(run_probe(desk, {"mode"}).value("freeze_mode"), "frozen");
}

TEST(OverlayOnX11, ARegionGrabOverTheToolbarHoldsOnlyWhatLiesBelow) {
    X11Desk desk({.window_manager = true, .compositor = true});
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    const QMap<QString, QString> out = run_probe(desk, {"grab"});
    ASSERT_EQ(out.value("freeze_mode"), "live") << out.value("exit").toStdString();
    // The same region grabbed without the overlay's hiding shows the toolbar,
    // so the check below can see one.
    EXPECT_GT(out.value("plain_grab_foreign").toInt(), 1000);
    EXPECT_EQ(out.value("clean_region_grabs"), "5") << out.value("sample").toStdString();
    EXPECT_EQ(out.value("toolbar_restored"), "1");
}

// A busy machine's compositing manager redraws late: here it is stopped for
// half of every tenth of a second while the probe grabs, and the grabs still
// hold only what lies below.
TEST(OverlayOnX11, ARegionGrabWaitsForALateCompositor) {
    X11Desk desk({.window_manager = true, .compositor = true});
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    const pid_t compositor = pid_t(desk.compositor_pid());
    ASSERT_GT(compositor, 0);
    struct Lag {
        pid_t pid;
        std::atomic<bool> done{false};
        std::thread thread{[this] {
            while (!done) {
                ::kill(pid, SIGSTOP);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                ::kill(pid, SIGCONT);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }};
        ~Lag() {
            done = true;
            thread.join();
            ::kill(pid, SIGCONT);
        }
    };
    QMap<QString, QString> out;
    {
        Lag lag{compositor};
        out = run_probe(desk, {"grab"});
    }
    ASSERT_EQ(out.value("freeze_mode"), "live") << out.value("exit").toStdString();
    EXPECT_EQ(out.value("clean_region_grabs"), "5") << out.value("sample").toStdString();
}

TEST(OverlayOnX11, ToolbarShotsInTwoCorners) {
    X11Desk desk({.window_manager = true, .compositor = true});
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    QTemporaryDir dir;
    for (const QString& position : {QStringLiteral("top_left"), QStringLiteral("bottom_right")}) {
        const QString file = dir.filePath(position + ".png");
        EXPECT_EQ(run_probe(desk, {"shot", file, position}).value("saved"), "1") << position.toStdString();
        const QImage shot(file);
        ASSERT_EQ(shot.size(), QSize(1280, 800)) << position.toStdString();
        // The toolbar's corner differs from the opposite one, which shows
        // the window below.
        const QPoint near = position == "top_left" ? QPoint(40, 30) : QPoint(1240, 770);
        const QPoint far = position == "top_left" ? QPoint(1240, 770) : QPoint(40, 30);
        EXPECT_NE(shot.pixelColor(near), shot.pixelColor(far)) << position.toStdString();
    }
}

// Two lines of 36 px text on the real engine: a dialogue box drawn around
// them reads both, and a Free Click whose box's left edge runs through the
// middle of 達 reads it whole.
TEST(OverlayOnX11, ADialogueBoxReadsBothLinesAndAClickReadsWholeGlyphs) {
    X11Desk desk({.window_manager = true, .compositor = true});
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    QTemporaryDir dir;
    const QMap<QString, QString> out = run_probe(desk, {"read", dir.path()});
    EXPECT_EQ(out.value("vn_lines"), QString("今日は雨が降っています。|友達と映画を見に行きました。"))
        << out.value("vn_status").toStdString();
    EXPECT_TRUE(out.value("click_text").startsWith("達と映画を見に")) << out.value("click_text").toStdString();
}

}  // namespace
