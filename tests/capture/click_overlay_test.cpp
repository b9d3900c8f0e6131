// The capture overlay offscreen, on a fake window layer and fake services.
#include "capture/click_overlay.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <map>

#include "capture/overlay_grab.h"
#include "core/config.h"
#include "core/errorlog.h"
#include "core/paths.h"
#include "core/thread_parking.h"
#include "platform/winapi.h"
#include "support/qt_printers.h"
#include "support/test_helpers.h"
#include "overlay_fixture.h"
#include "support/drawn_contrast.h"
#include "ui/theme.h"

namespace {

using namespace sorvane::capture;
using sorvane::capture::testing::FakeWindows;
using sorvane::capture::testing::Overlay;
using sorvane::core::Config;
namespace platform = sorvane::platform;

// A worker that answers after a while, like a slow translation.
class SlowWorker : public sorvane::core::GuardedThread {
    Q_OBJECT
public:
    explicit SlowWorker(int ms) : ms_(ms) {}
signals:
    void done(const QString& text);
    void failed(const QString& message);

protected:
    // The sleep holds the worker's own thread. done is emitted from that thread too, so a slot
    // whose receiver lives on the main thread is queued and runs once that thread processes
    // events, not while work() is running.
    void work() override {
        QThread::msleep(ms_);
        emit done(QStringLiteral("late"));
    }

private:
    int ms_;
};

// findChildren also returns hidden buttons, so a live overlay counts seven while Scan is still
// hidden. Callers that care about what is shown have to filter with isHidden().
QList<QPushButton*> buttons_of(ClickLookupOverlay& o) { return o.findChildren<QPushButton*>(); }

// The overlay settles its modes and engine at construction, so each row is checked on a newly made
// overlay. Falling back changes only what the overlay uses: the stored text keeps its odd value,
// and opening an overlay creates no settings file.
TEST_F(Overlay, StoredValuesOutsideTheirChoicesFallBackUnsaved) {
    struct Case {
        const char* name;
        QString mode, freeze, live_engine, frozen_engine;
        bool compositing;
        // want_engine belongs to the freeze mode the overlay really opened in, not to the stored
        // one. In the "capital Live" row the mode falls back to frozen, so the frozen engine
        // "manga" counts and the live "paddle" is ignored.
        QString want_mode, want_freeze, want_engine;
    };
    // Matching is exact, so "Live" and "Translator" with capitals are unknown values. The last row
    // has valid settings throughout: without compositing, live opens as frozen and takes the
    // frozen engine "manga" instead of "paddle".
    const Case cases[] = {
        {"defaults", "dictionary", "frozen", "regular", "regular", true, "dictionary", "frozen", "regular"},
        {"capital Live is no mode", "translator", "Live", "paddle", "manga", true, "translator", "frozen", "manga"},
        {"unknown click mode", "Translator", "live", "paddle", "regular", true, "dictionary", "live", "paddle"},
        {"manga is not offered live", "dictionary", "live", "manga", "regular", true, "dictionary", "live", "regular"},
        {"an engine need not be installed", "dictionary", "frozen", "regular", "paddle_fast", true, "dictionary",
         "frozen", "paddle_fast"},
        {"live without a compositor opens frozen", "dictionary", "live", "paddle", "manga", false, "dictionary",
         "frozen", "manga"},
    };
    for (const Case& c : cases) {
        Config& local = keep();
        local.click_lookup_mode = c.mode;
        local.click_lookup_freeze_mode = c.freeze;
        local.click_lookup_live_engine = c.live_engine;
        local.click_lookup_frozen_engine = c.frozen_engine;
        // The fake window layer is shared by the whole loop, so the flag is set again for each
        // row, and before make(), because the freeze mode is already decided when the constructor
        // returns.
        windows->compositing = c.compositing;
        ClickLookupOverlay* o = make(local);
        EXPECT_EQ(o->mode(), c.want_mode) << c.name;
        EXPECT_EQ(o->freeze_mode(), c.want_freeze) << c.name;
        EXPECT_EQ(o->engine(), c.want_engine) << c.name;
        EXPECT_FALSE(o->is_attached()) << c.name;
        // Nothing was written back.
        EXPECT_EQ(local.click_lookup_freeze_mode, c.freeze) << c.name;
        EXPECT_EQ(local.click_lookup_live_engine, c.live_engine) << c.name;
        EXPECT_FALSE(QFile::exists(sorvane::core::config_path())) << c.name;
    }
}

TEST_F(Overlay, FrozenHasThreeButtonsAndAShotOfItsScreen) {
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    EXPECT_EQ(buttons_of(*o).size(), 3);
    // The live-only buttons are null pointers in a frozen overlay, not hidden widgets, so code
    // that reaches for them must check the mode or the pointer first.
    EXPECT_FALSE(a.attach_btn() || a.submode_btn() || a.scan_btn() || a.clear_btn());
    EXPECT_EQ(a.mode_btn()->text(), "Mode: Dictionary");
    EXPECT_EQ(a.engine_btn()->text(), "OCR: Regular");
    EXPECT_EQ(a.close_btn()->text(), "✕ Close");
    for (QPushButton* b : buttons_of(*o)) EXPECT_EQ(b->objectName(), "OverlayToolButton");
    // The single grab happens while the overlay is being made, before any show(), so the shot
    // cannot contain the overlay itself. It covers the whole screen, and the overlay takes the
    // same geometry, so a point in the overlay matches the same point in the shot.
    ASSERT_EQ(grabs.size(), 1);
    EXPECT_EQ(grabs[0], o->screen()->geometry());
    ASSERT_TRUE(a.pixmap());
    EXPECT_EQ(a.pixmap()->size(), o->screen()->geometry().size());
    EXPECT_EQ(o->geometry(), o->screen()->geometry());
    EXPECT_TRUE(o->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_FALSE(o->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(o->testAttribute(Qt::WA_DeleteOnClose));
}

TEST_F(Overlay, LiveRowAndStatus) {
    cfg.click_lookup_freeze_mode = "live";
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    // Live mode takes no shot when it opens. The background is translucent instead, and the real
    // screen shows through it.
    EXPECT_TRUE(grabs.isEmpty());
    EXPECT_FALSE(a.pixmap());
    EXPECT_TRUE(o->testAttribute(Qt::WA_TranslucentBackground));
    // Seven counts the hidden Scan button; six are visible in Free Click Mode.
    EXPECT_EQ(buttons_of(*o).size(), 7);
    EXPECT_EQ(a.submode_btn()->text(), "Free Click Mode");
    EXPECT_EQ(a.attach_btn()->text(), "Attach to Window");
    EXPECT_TRUE(a.scan_btn()->isHidden());
    EXPECT_EQ(a.clear_btn()->text(), "Clear");
    EXPECT_EQ(a.status()->text(),
              "Live mode — click a word, or drag to select a longer region, right-click or Close to exit");
    EXPECT_EQ(a.status()->textFormat(), Qt::PlainText);
    // Left to right, Scan left out while hidden.
    const QList<QPushButton*> row{a.mode_btn(),    a.engine_btn(), a.attach_btn(),
                                  a.submode_btn(), a.clear_btn(),  a.close_btn()};
    // QRect::right() is x + width - 1, so the + 1 gives the first free pixel and the 8 is the gap.
    // A button at x 16 that is 100 wide has right() 115, and its neighbour starts at 124.
    for (qsizetype i = 1; i < row.size(); ++i)
        EXPECT_EQ(row[i]->x(), row[i - 1]->geometry().right() + 1 + 8) << row[i]->text().toStdString();
    // Markup from a scan or a program name is shown as it is.
    a.set_status("<b>game.exe</b>");
    EXPECT_EQ(a.status()->text(), "<b>game.exe</b>");
    EXPECT_EQ(a.status()->textFormat(), Qt::PlainText);
}

TEST_F(Overlay, ToolbarCorners) {
    struct Case {
        QString position;
        bool right, bottom;
    };
    // "center" is not one of the four corners and is expected to give the same place as
    // "top_left".
    for (const Case& c :
         {Case{"top_left", false, false}, Case{"top_right", true, false}, Case{"bottom_left", false, true},
          Case{"bottom_right", true, true}, Case{"center", false, false}}) {
        Config& local = keep();
        local.click_lookup_toolbar_position = c.position;
        local.click_lookup_freeze_mode = "live";
        ClickLookupOverlay* o = make(local);
        OverlayTestAccess a(*o);
        // A row 30 high, with one button taller than the rest.
        for (QPushButton* b : buttons_of(*o)) b->setFixedHeight(24);
        a.close_btn()->setFixedHeight(30);
        a.set_status("Status");
        // The heights were changed from outside the overlay, so the positions are worked out again
        // before they are read.
        a.layout();
        const QRect first = a.mode_btn()->geometry(), last = a.close_btn()->geometry(), label = a.status()->geometry();
        const std::string name = c.position.toStdString();
        if (c.right) {
            // The margin is measured from the last button when the row sits on the right and from
            // the first when it sits on the left, since the opposite end moves with the widths of
            // the button texts.
            EXPECT_EQ(o->width() - (last.right() + 1), 16) << name;
            EXPECT_EQ(o->width() - (label.right() + 1), 16) << name;
        } else {
            EXPECT_EQ(first.left(), 16) << name;
            EXPECT_EQ(label.left(), 16) << name;
        }
        // Buttons of different height are lined up by their tops: the 24 px mode button and the 30
        // px Close button start at the same y.
        EXPECT_EQ(first.top(), last.top()) << name;
        // A longer status keeps the label's edge next to the corner.
        a.set_status("Scan failed: the engine is not installed");
        const QRect longer = a.status()->geometry();
        EXPECT_GT(longer.width(), label.width()) << name;
        EXPECT_EQ(c.right ? longer.right() : longer.left(), c.right ? label.right() : label.left()) << name;
        EXPECT_EQ(longer.top(), label.top()) << name;
        if (c.bottom) {
            // In a bottom corner the order is turned round, with the status above the buttons. The
            // tallest button ends 16 px from the edge, and the label's last pixel is 8 px above
            // the row's top.
            EXPECT_EQ(o->height() - (last.bottom() + 1), 16) << name;
            EXPECT_EQ(first.top() - (label.bottom() + 1), 8) << name;
        } else {
            EXPECT_EQ(first.top(), 16) << name;
            // 54 is the 16 px margin, plus the row's full height of 30, plus the gap of 8.
            // Measuring from the 24 px mode button would give 48 and let the label come too close
            // to Close.
            EXPECT_EQ(label.top(), 54) << name;
        }
    }
}

TEST_F(Overlay, ToolbarFitsANarrowWindowAndClicksMoveNoButton) {
    for (const char* position : {"top_left", "top_right", "bottom_left", "bottom_right"}) {
        SCOPED_TRACE(position);
        Config& local = keep();
        local.click_lookup_toolbar_position = position;
        local.click_lookup_freeze_mode = "live";
        ClickLookupOverlay* o = make(local);
        OverlayTestAccess a(*o);
        o->setGeometry(100, 100, 760, 500);  // an attached game window
        a.layout();
        // The 16 px margin on both sides leaves 728 x 468 for the toolbar, which has to wrap its
        // buttons when one row is wider than that.
        const QRect inside(16, 16, 760 - 32, 500 - 32);
        auto whole_and_apart = [&] {
            QList<QRect> taken;
            // The status label is among these controls, so the check also covers a label running
            // into a button.
            for (QWidget* w : a.toolbar_controls()) {
                if (w->isHidden()) continue;
                EXPECT_TRUE(inside.contains(w->geometry())) << w->metaObject()->className();
                for (const QRect& other : std::as_const(taken)) EXPECT_FALSE(other.intersects(w->geometry()));
                taken << w->geometry();
            }
        };
        whole_and_apart();
        // The overlay is not attached here, so the first sub-mode click goes to VN, which reveals
        // Scan and lengthens "Clear" to "Clear Box", and the second goes back to free and hides
        // Scan. Through all these changes of text and count the clicked button stays under the
        // pointer, so a second click hits it again.
        for (QPushButton* b : {a.mode_btn(), a.engine_btn(), a.submode_btn(), a.mode_btn(), a.submode_btn()}) {
            const QRect before = b->geometry();
            b->click();
            EXPECT_EQ(b->geometry(), before) << b->text().toStdString();
            whole_and_apart();
        }
    }
}

TEST_F(Overlay, TheStatusLineKeepsOffTheButtonsAndWhileAttachedOffTheWindowsText) {
    // A 760 x 220 game window: seven buttons of 150 x 30 make two rows, the
    // inner one with room beside it.
    const QString long_text =
        "Scan failed: the engine could not read this window, so nothing was found; try another engine or drag "
        "over the text";
    for (const bool attached : {false, true}) {
        for (const char* position : {"top_left", "top_right", "bottom_left", "bottom_right"}) {
            SCOPED_TRACE(std::string(position) + (attached ? ", attached" : ""));
            Config& local = keep();
            local.click_lookup_toolbar_position = position;
            local.click_lookup_freeze_mode = "live";
            ClickLookupOverlay* o = make(local);
            OverlayTestAccess a(*o);
            o->setGeometry(100, 100, 760, 220);
            if (attached) a.attach(0x10);
            // The sub-mode is set directly, without the click that would switch the buttons, so
            // Scan has to be shown by hand to get seven visible buttons.
            a.live_submode() = "watch";
            a.scan_btn()->show();
            // With 728 px between the margins, four buttons need 4 x 150 + 3 x 8 = 624 and a fifth
            // would need 782. That gives rows of four and three; the three take 466 px and leave
            // 262 px beside them.
            for (QPushButton* b : buttons_of(*o)) b->setFixedSize(150, 30);
            a.set_status("Attached to game.exe");
            a.layout();
            // Uniting with a null rectangle returns the other one, so the first button sets the
            // start and the empty QRect does not pull the result towards 0, 0.
            QRect rows;
            for (QPushButton* b : buttons_of(*o)) rows = rows.united(b->geometry());
            ASSERT_EQ(rows.height(), 30 + 8 + 30);
            for (const QString& text : {QString("Scanning..."), long_text, QString("Cleared")}) {
                a.set_status(text);
                const QRect status = a.status()->geometry();
                EXPECT_TRUE(o->rect().contains(status)) << text.toStdString();
                for (QPushButton* b : buttons_of(*o))
                    EXPECT_FALSE(status.intersects(b->geometry())) << text.toStdString() << " over "
                                                                   << b->text().toStdString();
                // Unattached, the status only has to stay inside the overlay and off the buttons;
                // it may lie outside the rows, over the screen.
                if (!attached) continue;
                // Beside the rows: the toolbar covers no more of the window
                // than its buttons do (a text of several lines reaches
                // further only by its extra lines, inwards).
                const QRect inner = QString(position).startsWith("top") ? QRect(16, 16 + 38, 728, 30)
                                                                        : QRect(16, 220 - 16 - 68, 728, 30);
                // The inner row starts at y 16 + 30 + 8 = 54 in a top corner and at 220 - 16 - 68
                // = 136 in a bottom one. A status no taller than a button must fit in that row.
                // The long text may wrap to more lines, so it is held only to the checks above.
                if (status.height() <= 30) {
                    EXPECT_TRUE(rows.contains(status)) << text.toStdString();
                    EXPECT_TRUE(inner.contains(status)) << text.toStdString();
                }
            }
        }
    }
}

TEST_F(Overlay, ToolbarRectIsThePaddedUnionOfWhatIsShown) {
    cfg.click_lookup_freeze_mode = "live";
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    // Before show() the buttons are not visible, although isHidden() is false for them, so the
    // rectangle is empty and no click can be taken for one on the toolbar.
    EXPECT_TRUE(a.toolbar_rect().isEmpty());
    EXPECT_FALSE(a.toolbar_rect().contains(QPoint(20, 20)));
    o->show();
    QRect want;
    for (QWidget* w : a.toolbar_controls())
        if (!w->isHidden()) want = want.united(w->geometry());
    // The padding is 8 px on each side, so a row that starts at the 16 px margin gives a rectangle
    // starting at 8. The hidden Scan button adds nothing to it.
    EXPECT_EQ(a.toolbar_rect(), want.adjusted(-8, -8, 8, 8));
    EXPECT_EQ(a.toolbar_controls().size(), 8);
}

TEST_F(Overlay, SwitchesCycleAndSaveTheirKeys) {
    ClickLookupOverlay* frozen = make(cfg);
    OverlayTestAccess f(*frozen);
    QStringList seen;
    // The fourth click closes the round of four engines. Loading the settings from disk inside the
    // loop shows that each click saves at once, not when the overlay closes.
    for (int i = 0; i < 4; ++i) {
        f.engine_btn()->click();
        seen << frozen->engine();
        EXPECT_EQ(Config::load().click_lookup_frozen_engine, frozen->engine());
    }
    EXPECT_EQ(seen, QStringList({"manga", "paddle", "paddle_fast", "regular"}));
    EXPECT_EQ(f.engine_btn()->text(), "OCR: Regular");
    f.mode_btn()->click();
    EXPECT_EQ(frozen->mode(), "translator");
    EXPECT_EQ(f.mode_btn()->text(), "Mode: Translator");
    EXPECT_EQ(Config::load().click_lookup_mode, "translator");

    cfg.click_lookup_freeze_mode = "live";
    cfg.click_lookup_live_engine = "paddle_fast";
    ClickLookupOverlay* live = make(cfg);
    OverlayTestAccess l(*live);
    // The live round has three engines, without manga: from paddle_fast one click wraps to
    // regular, and two more lead back to paddle_fast.
    l.engine_btn()->click();
    EXPECT_EQ(live->engine(), "regular");
    EXPECT_EQ(l.engine_btn()->text(), "OCR: Regular");
    const Config stored = Config::load();
    EXPECT_EQ(stored.click_lookup_live_engine, "regular");
    EXPECT_EQ(stored.click_lookup_frozen_engine, "regular");
    l.engine_btn()->click();
    l.engine_btn()->click();
    EXPECT_EQ(live->engine(), "paddle_fast");
}

TEST_F(Overlay, EnginesThisBuildLacksAreNeitherOfferedNorSwitchedTo) {
    const QString paddle = "Paddle OCR is not included in this build.";
    const QString manga = "Manga OCR is not included in this build.";
    struct Case {
        const char* name;
        bool manga_in_build;
        QString freeze;
        QStringList want_cycle;  // what each click of the switch gives
        QString want_tip;
    };
    // The tooltip names only engines that this freeze mode could offer. Manga is frozen-only, so
    // the live row mentions Paddle alone, while the frozen row lists manga first and then Paddle.
    const Case cases[] = {
        {"frozen, neither", false, "frozen", {}, "No other OCR engine to switch to. " + manga + " " + paddle},
        {"live, neither", false, "live", {}, "No other OCR engine to switch to. " + paddle},
        {"frozen, manga only", true, "frozen", {"manga", "regular"}, "Click to switch OCR engine\n" + paddle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_optional_engines(false);
        // This comes after the optional engines are switched off together; in the other order that
        // call would undo the manga setting of the third row.
        sorvane::core::set_engine_component(sorvane::core::MANGA_OCR_ENGINE, c.manga_in_build);
        cfg.click_lookup_freeze_mode = c.freeze;
        // A saved engine the build lacks opens as Regular.
        cfg.click_lookup_frozen_engine = cfg.click_lookup_live_engine = "paddle";
        // Without compositing the live row would open frozen and be given the frozen tooltip.
        windows->compositing = true;
        ClickLookupOverlay* o = make(cfg);
        OverlayTestAccess a(*o);
        EXPECT_EQ(o->engine(), "regular");
        // With regular as the only engine left there is nothing to cycle to, so the button is
        // disabled. One other engine is enough to enable it, and the round then alternates between
        // the two.
        EXPECT_EQ(a.engine_btn()->isEnabled(), !c.want_cycle.isEmpty());
        EXPECT_EQ(a.engine_btn()->toolTip(), c.want_tip);
        QStringList seen;
        for (qsizetype i = 0; i < c.want_cycle.size(); ++i) {
            a.engine_btn()->click();
            seen << o->engine();
        }
        EXPECT_EQ(seen, c.want_cycle);
    }
}

TEST_F(Overlay, ASwitchThatCannotSwitchLooksDisabledInBothThemesAndSaysWhy) {
    set_optional_engines(false);
    cfg.click_lookup_freeze_mode = "live";
    for (const char* mode : {"dark", "light"}) {
        SCOPED_TRACE(mode);
        sorvane::ui::theme::set_mode(mode);
        qApp->setStyleSheet(sorvane::ui::theme::STYLESHEET());
        ClickLookupOverlay* o = make(cfg);
        OverlayTestAccess a(*o);
        ASSERT_FALSE(a.engine_btn()->isEnabled());
        EXPECT_EQ(a.engine_btn()->toolTip(), "No other OCR engine to switch to. Paddle OCR is not included in this build.");
        // The overlay is never the active window; its tooltips show anyway.
        EXPECT_TRUE(o->testAttribute(Qt::WA_AlwaysShowToolTips));
        // Its label is drawn muted next to a live button's, yet readable.
        const auto text_contrast = [](QPushButton* b) {
            // For a button of 100 x 30 the point is (6, 15) and the text area is 76 x 22 from (12,
            // 4). The point therefore lies left of the area that holds the label.
            return sorvane::testing::drawn_contrast(*b, QPoint(6, b->height() / 2),
                                                    QRect(12, 4, b->width() - 24, b->height() - 8));
        };
        const double live = text_contrast(a.mode_btn()), disabled = text_contrast(a.engine_btn());
        // The two limits work together: if the live label measures 12, the disabled one must come
        // out below 9 to look muted, and at 3 or more to stay readable.
        EXPECT_LT(disabled, live * 0.75) << disabled << " against " << live;
        EXPECT_GE(disabled, 3.0);
    }
    // The stylesheet and the theme belong to the whole process, so they are put back for the tests
    // that run after this one.
    qApp->setStyleSheet(QString());
    sorvane::ui::theme::set_mode("dark");
}

TEST_F(Overlay, SubModesCycleByAttachment) {
    cfg.click_lookup_freeze_mode = "live";
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    // A leftover target from free mode is planted so that the switch has something to drop:
    // results of one sub-mode must not stay clickable in the next.
    a.targets() = {ClickTarget{QRect(0, 0, 5, 5), 0, {}}};
    a.submode_btn()->click();
    EXPECT_EQ(a.live_submode(), "vn");
    EXPECT_EQ(a.submode_btn()->text(), "VN Mode");
    EXPECT_EQ(a.clear_btn()->text(), "Clear Box");
    EXPECT_FALSE(a.scan_btn()->isHidden());
    EXPECT_TRUE(a.targets().isEmpty());
    EXPECT_EQ(a.status()->text(), "VN mode — drag to mark the dialogue box; it's watched and re-scanned automatically");
    // Scan sits between the sub-mode and Clear buttons.
    EXPECT_EQ(a.scan_btn()->x(), a.submode_btn()->geometry().right() + 1 + 8);
    EXPECT_EQ(a.clear_btn()->x(), a.scan_btn()->geometry().right() + 1 + 8);
    a.submode_btn()->click();
    EXPECT_EQ(a.live_submode(), "free");
    EXPECT_TRUE(a.scan_btn()->isHidden());

    // Attaching adds watch to the round: free, vn becomes free, watch, vn. The fourth click below
    // lands on watch again, which makes its status text readable.
    a.attach(0x42);
    QStringList seen;
    for (int i = 0; i < 3; ++i) {
        a.submode_btn()->click();
        seen << a.live_submode();
    }
    EXPECT_EQ(seen, QStringList({"watch", "vn", "free"}));
    a.submode_btn()->click();
    EXPECT_EQ(a.status()->text(), "Watch mode — click \"Scan\" to detect text, then click any result");
    // The sub-mode is never stored.
    EXPECT_FALSE(QFile::exists(sorvane::core::config_path()));
}

// Creating a folder beneath the settings path turns that path into a non-empty folder, which can
// be neither opened as a file nor replaced by one. The error log has its own path and can still be
// written.
TEST_F(Overlay, AFailedSaveIsLoggedAndTheButtonStillChanges) {
    // A folder where the settings file belongs: every save fails.
    ASSERT_TRUE(QDir().mkpath(sorvane::core::config_path() + "/blocked"));
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    a.mode_btn()->click();
    a.engine_btn()->click();
    EXPECT_EQ(a.mode_btn()->text(), "Mode: Translator");
    EXPECT_EQ(a.engine_btn()->text(), "OCR: Manga");
    QFile log(sorvane::core::error_log_path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // One entry for each of the two clicks: a failed save does not stop later ones from being
    // tried, and each failure is reported.
    EXPECT_EQ(QString::fromUtf8(log.readAll()).count("saving the capture overlay's settings"), 2);
}

TEST(GrabOrigin, DesktopAndScreenRules) {
    struct Case {
        const char* name;
        GrabRule rule;
        QRect screen;
        qreal scale;
        QPoint global;
        QPoint want;
    };
    const QRect second(1920, 0, 1920, 1080);
    const Case cases[] = {
        {"whole second monitor, per screen", GrabRule::Screen, second, 1, {1920, 0}, {0, 0}},
        {"window on the second monitor, per screen", GrabRule::Screen, second, 1, {2010, 120}, {90, 120}},
        {"whole second monitor, desktop", GrabRule::Desktop, second, 1, {1920, 0}, {1920, 0}},
        {"window on the second monitor, desktop", GrabRule::Desktop, second, 1, {2010, 120}, {2010, 120}},
        // The toolkit doubles what it is given; the root origin is not scaled.
        {"scaled second monitor, desktop", GrabRule::Desktop, second, 2, {1930, 20}, {970, 20}},
        {"scaled second monitor, per screen", GrabRule::Screen, second, 2, {1930, 20}, {10, 20}},
    };
    // Per screen, the monitor's origin is taken off: 2010 - 1920 = 90. Per desktop at scale 2, the
    // point is 10 px into the monitor, so it lies at 1920 + 10 x 2 = 1940 on the root window;
    // halved, because the toolkit doubles it again, that is 970. At scale 1 the two steps cancel
    // and the point stays as it is.
    for (const Case& c : cases) EXPECT_EQ(grab_origin(c.rule, c.screen, c.scale, c.global), c.want) << c.name;
    EXPECT_EQ(grab_rule_for_platform("xcb"), GrabRule::Desktop);
    EXPECT_EQ(grab_rule_for_platform("windows"), GrabRule::Screen);
    EXPECT_EQ(grab_rule_for_platform("offscreen"), GrabRule::Screen);
}

TEST_F(Overlay, RegionGrabTakesGlobalCoordinatesAndHidesAnOverlappedToolbar) {
    cfg.click_lookup_freeze_mode = "live";
    // The screen is watched where the toolbar was, from before it is hidden
    // until the grab.
    ClickLookupOverlay* o = nullptr;
    QList<QRect> watched;
    QStringList steps;
    // The overlay is reached through a reference to o, which is null until make() returns. That
    // works because a live overlay takes no grab while it is being made, so nothing calls this too
    // early.
    auto toolbar_state = [&] { return OverlayTestAccess(*o).close_btn()->isVisible() ? "shown" : "hidden"; };
    services.await_redraw = [&](QScreen*, const QRect& global_rect) -> std::function<void()> {
        watched << global_rect;
        steps << QStringLiteral("watch, toolbar %1").arg(toolbar_state());
        return [&] { steps << QStringLiteral("wait, toolbar %1").arg(toolbar_state()); };
    };
    o = make(cfg);
    OverlayTestAccess a(*o);
    o->show();
    o->setGeometry(2000, 100, 800, 500);
    ASSERT_TRUE(a.scan_btn()->isHidden());

    QStringList shown_during;
    bool capturing_during = false;
    // Runs from inside the fake grab, the one moment at which the temporary hiding can be seen.
    // The list is cleared first because two grabs follow.
    during_grab = [&] {
        steps << "grab";
        capturing_during = a.capturing();
        shown_during.clear();
        for (QWidget* w : a.toolbar_controls())
            if (w->isVisible()) shown_during << w->metaObject()->className();
    };
    // The region is in overlay coordinates: (10, 300) in an overlay at (2000, 100) becomes (2010,
    // 400) on the screen. It lies well below the toolbar in the top left corner, so nothing is
    // hidden and no redraw is awaited.
    const QPixmap away = a.capture_region(QRect(10, 300, 300, 80));
    EXPECT_EQ(grabs.last(), QRect(2010, 400, 300, 80));
    EXPECT_EQ(away.size(), QSize(300, 80));
    EXPECT_TRUE(capturing_during);
    EXPECT_EQ(shown_during.size(), 7);  // nothing hidden away from the toolbar
    EXPECT_EQ(steps, QStringList{"grab"});
    EXPECT_TRUE(watched.isEmpty());

    steps.clear();
    // Taken before the grab and turned into screen coordinates, which is what the redraw watcher
    // is given. While the controls are hidden toolbar_rect() has nothing to unite.
    const QRect toolbar(o->mapToGlobal(a.toolbar_rect().topLeft()), a.toolbar_rect().size());
    // No region means the whole overlay, which overlaps the toolbar by necessity.
    a.capture_region(std::nullopt);
    EXPECT_EQ(grabs.last(), QRect(2000, 100, 800, 500));
    EXPECT_TRUE(shown_during.isEmpty());
    EXPECT_EQ(watched, QList<QRect>{toolbar});
    // Watching has to begin while the toolbar is still shown, or a redraw that follows the hiding
    // at once could be missed. Waiting comes after the hiding and the grab last, so the picture
    // holds the screen without the toolbar.
    EXPECT_EQ(steps, (QStringList{"watch, toolbar shown", "wait, toolbar hidden", "grab"}));
    EXPECT_FALSE(a.capturing());
    EXPECT_TRUE(a.scan_btn()->isHidden());  // hidden before, hidden after
    EXPECT_TRUE(a.close_btn()->isVisible());
    EXPECT_TRUE(a.status()->isVisible());
}

TEST_F(Overlay, AFailedGrabRestoresTheToolbar) {
    cfg.click_lookup_freeze_mode = "live";
    services.grab = [](QScreen*, const QRect&) -> QPixmap { throw std::runtime_error("display went away"); };
    ClickLookupOverlay* failing = make(cfg);
    OverlayTestAccess f(*failing);
    failing->show();
    // The exception still reaches the caller, but the capturing flag and the visible controls are
    // put back first. Scan was hidden before, so it must not be shown by the restoring.
    EXPECT_THROW(f.capture_region(std::nullopt), std::runtime_error);
    EXPECT_FALSE(f.capturing());
    EXPECT_TRUE(f.close_btn()->isVisible());
    EXPECT_TRUE(f.status()->isVisible());
    EXPECT_TRUE(f.scan_btn()->isHidden());

    services.grab = [](QScreen*, const QRect&) { return QPixmap(); };
    ClickLookupOverlay* empty = make(cfg);
    OverlayTestAccess e(*empty);
    empty->show();
    EXPECT_TRUE(e.capture_region(std::nullopt).isNull());
    EXPECT_TRUE(e.mode_btn()->isVisible());
    EXPECT_FALSE(e.capturing());
}

TEST_F(Overlay, ClickThroughFollowsTheCursor) {
    cfg.click_lookup_freeze_mode = "live";
    cfg.click_lookup_toolbar_position = "bottom_right";
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    o->show();
    const QRect word(100, 100, 40, 20);  // right edge at x = 139
    a.targets() = {ClickTarget{word, 0, {}}};
    const platform::WindowHandle own = o->winId();
    const QPoint toolbar = a.close_btn()->geometry().center();

    struct Step {
        const char* name;
        std::optional<QPoint> cursor;
        bool want_through;
        // A running total over the steps, not a count for each one. The window style is written
        // only when the state changes, so "still away" leaves the total at 1.
        int want_writes;
    };
    // A target reaches 4 px beyond its edges: x 142 is 3 px past the last pixel at 139 and still
    // counts, x 144 is 5 px past and does not, and y 96 is exactly 4 px above the top at 100. An
    // unreadable cursor counts as being away from everything.
    const Step steps[] = {
        {"3 px right of the word", QPoint(142, 110), false, 0},
        {"5 px right of the word", QPoint(144, 110), true, 1},
        {"still away: nothing written", QPoint(300, 300), true, 1},
        {"over the toolbar", toolbar, false, 2},
        {"4 px above the word", QPoint(120, 96), false, 2},
        {"cursor unreadable", std::nullopt, true, 3},
    };
    for (const Step& s : steps) {
        const bool was_through = a.click_through();
        // Set again before each step, so that a missing highlight afterwards is the work of this
        // step. It is dropped on the change into click-through only, and survives a step that was
        // already through.
        a.hover_index() = 0;
        windows->cursor = s.cursor;
        a.update_click_through();
        EXPECT_EQ(a.click_through(), s.want_through) << s.name;
        EXPECT_EQ(windows->style_writes, s.want_writes) << s.name;
        EXPECT_EQ(windows->styles[own] != 0, s.want_through) << s.name;
        // Turning through drops the highlight, which no mouse move could.
        EXPECT_EQ(a.hover_index().has_value(), !(s.want_through && !was_through)) << s.name;
    }
}

TEST_F(Overlay, CloseForgetsTheAttachedWindowOnlyOnTheUsersCancel) {
    cfg.click_lookup_freeze_mode = "live";
    cfg.click_lookup_attached_process = "game.exe";
    struct Case {
        const char* name;
        bool attached;
        bool explicit_close;
        QString want;
    };
    for (const Case& c : {Case{"Close while attached", true, true, ""},
                          Case{"closed by the shell while attached", true, false, "game.exe"},
                          Case{"Close while unattached", false, true, "game.exe"}}) {
        // The overlay clears the process name in the very Config it was made with, so each case
        // works on its own copy and cfg keeps "game.exe" for the next.
        Config& local = keep(cfg);
        ClickLookupOverlay* o = make(local);
        OverlayTestAccess a(*o);
        if (c.attached) a.attach(0x42);
        QSignalSpy closed(o, &ClickLookupOverlay::closed);
        if (c.explicit_close)
            a.close_btn()->click();
        else
            o->close();
        EXPECT_EQ(closed.size(), 1) << c.name;
        EXPECT_EQ(local.click_lookup_attached_process, c.want) << c.name;
        // Deletion on close goes through the event loop, so o still exists here. The second close
        // must not emit closed again.
        o->close();
        EXPECT_EQ(closed.size(), 1) << c.name;
    }
    // The first case saved the cleared name. Had either later case saved its Config, "game.exe"
    // would be back in the file.
    EXPECT_EQ(Config::load().click_lookup_attached_process, "");
}

TEST_F(Overlay, CloseTakesTheWindowOutOfClickThrough) {
    cfg.click_lookup_freeze_mode = "live";
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    o->show();
    // With no targets and the toolbar elsewhere, this position puts the window into click-through,
    // the state that close has to undo.
    windows->cursor = QPoint(500, 500);
    a.update_click_through();
    const platform::WindowHandle own = o->winId();
    ASSERT_NE(windows->styles[own], 0);
    o->close();
    EXPECT_EQ(windows->styles[own], 0);
}

TEST_F(Overlay, AFailingSaveAndASlowWorkerStillEndInClosed) {
    cfg.click_lookup_freeze_mode = "live";
    cfg.click_lookup_attached_process = "game.exe";
    ASSERT_TRUE(QDir().mkpath(sorvane::core::config_path() + "/blocked"));
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    a.attach(0x42);
    auto* slow = new SlowWorker(900);
    // The worker deletes itself when it finishes, so parking it needs no owner to free it later,
    // and the QPointer below turns null once it is gone.
    QObject::connect(slow, &QThread::finished, slow, &QObject::deleteLater);
    QPointer<SlowWorker> watch(slow);
    int results = 0;
    QObject::connect(slow, &SlowWorker::done, o, [&results] { ++results; });
    a.hold_live_worker(slow);
    slow->start();
    const int parked_before = sorvane::core::parked_thread_count();

    int parked_at_closed = -1;
    // The count is taken at the moment closed is emitted: the worker must already be parked by
    // then, since a listener may let go of the overlay right away.
    QObject::connect(o, &ClickLookupOverlay::closed, [&] { parked_at_closed = sorvane::core::parked_thread_count(); });
    QElapsedTimer took;
    took.start();
    o->request_close();
    // Closing gives the worker some time to finish first. This one sleeps 900 ms and outlasts that
    // wait, so it is parked instead of being waited for to the end.
    EXPECT_GE(took.elapsed(), 350);
    EXPECT_EQ(parked_at_closed, parked_before + 1);
    // The name is cleared in memory even though the folder in the way makes the save fail.
    EXPECT_EQ(cfg.click_lookup_attached_process, "");

    // The worker ends later, heard by nobody, and goes away.
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 5000));
    EXPECT_EQ(sorvane::core::parked_thread_count(), parked_before);
    // The late done finds its connection to the overlay cut, so a result that arrives after
    // closing is not handled.
    EXPECT_EQ(results, 0);
}

TEST_F(Overlay, StopWorkerLeavesFinishedAndMissingWorkersAlone) {
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    const int parked_before = sorvane::core::parked_thread_count();
    a.stop_worker(nullptr);
    SlowWorker quick(0);
    int results = 0;
    QObject::connect(&quick, &SlowWorker::done, o, [&results] { ++results; });
    quick.start();
    ASSERT_TRUE(sorvane::testing::joined(quick));
    a.stop_worker(&quick);
    // done was emitted on the worker's thread and is queued for the overlay's thread, so it needs
    // the event loop to reach the counter.
    QCoreApplication::processEvents();
    EXPECT_EQ(results, 1);  // still connected
    EXPECT_EQ(sorvane::core::parked_thread_count(), parked_before);
}

}  // namespace

#include "click_overlay_test.moc"
