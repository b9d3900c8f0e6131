// Attaching the live overlay to another program's window, on a scripted
// window layer.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <functional>
#include <QPointer>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

#include "core/config.h"
#include "core/paths.h"
#include "overlay_fixture.h"
#include "support/qt_printers.h"

using namespace sorvane::capture;
using sorvane::capture::testing::FakeWindows;
using sorvane::core::Config;

namespace {

// Drives the overlay's window attachment without a real desktop. A test scripts the fake layer's
// window list and foreground, then opens the picker or makes an overlay whose config already names
// a program, and reads back geometry, status, timer and saved config. Attaching stores a handle
// and a process id that later polls compare with the scripted foreground, so a change to the
// script shows on the overlay at the next poll, whether the test calls it or the attach timer
// does. Test and overlay work on one config record, while Config::load shows what reached the
// disk.
constexpr sorvane::platform::WindowHandle kGame = 0x10, kGameSettings = 0x11, kEditor = 0x20;
const QRect kGameRect(100, 80, 640, 480);
const QString kWatchTail = " — Watch mode: \"Scan\" to detect text, then click any result";

class Attach : public sorvane::capture::testing::Overlay {
protected:
    // The base SetUp has to run first: it creates the fake window layer and sets `windows`, which
    // the next lines fill.
    void SetUp() override {
        Overlay::SetUp();
        // Both game windows share pid 100 and one executable, and attaching takes the first match
        // in list order. kGame must therefore stand before kGameSettings for the handle checks to
        // hold.
        windows->windows = {
            {kEditor, "notes.txt", 200, "/usr/bin/editor", QRect(0, 0, 300, 300)},
            {kGame, "Game", 100, "/opt/game/Game.EXE", kGameRect},
            {kGameSettings, "Game settings", 100, "/opt/game/Game.EXE", QRect(200, 200, 100, 100)},
        };
        // With the game in front, a timer tick right after attaching leaves the overlay shown; a
        // foreground window of another process would hide it.
        windows->foreground = kGame;
        cfg.click_lookup_freeze_mode = "live";
    }

    // Answers the picker with a lower-case name although the path ends in "Game.EXE", so the match
    // has to ignore case. The fixture still tracks the overlay and deletes it at the end unless it
    // has closed itself.
    ClickLookupOverlay* attached_through_picker() {
        ClickLookupOverlay* o = make(cfg);
        o->show();
        picker_answer = "game.exe";
        OverlayTestAccess(*o).open_window_picker();
        return o;
    }
};

TEST_F(Attach, PickerAttachesTheFirstWindowOfTheExecutableInAnyCase) {
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    o->show();
    // Leftovers from before the attach: a line, a target and a live result, so the emptiness
    // checked below proves that attaching clears them.
    a.lines() = {sorvane::recognition::OcrLine{"古い", {}}};
    a.targets() = {ClickTarget{QRect(0, 0, 5, 5), 0, {}}};
    a.live_results() = {std::make_shared<LiveResult>()};
    QSignalSpy changed(o, &ClickLookupOverlay::attachment_changed);
    // Set after the overlay was made, so it plays no part in its start; it is read when the picker
    // opens and becomes the preselected name.
    cfg.click_lookup_attached_process = "Old.exe";
    picker_answer = "game.exe";
    // Drops calls recorded while the overlay was made and shown, so the exact list compared at the
    // end holds the picker's calls alone.
    windows->topmost_calls.clear();
    a.open_window_picker();

    EXPECT_EQ(picker_preselects, QStringList{"Old.exe"});
    EXPECT_EQ(a.attached_hwnd(), kGame);
    EXPECT_EQ(a.attached_pid(), 100);
    EXPECT_EQ(o->geometry(), kGameRect);
    EXPECT_EQ(a.live_submode(), "watch");
    EXPECT_TRUE(a.lines().isEmpty() && a.targets().isEmpty() && a.live_results().isEmpty());
    EXPECT_EQ(a.status()->text(), "Attached to game.exe" + kWatchTail);
    EXPECT_EQ(a.attach_btn()->text(), "Attached: game.exe");
    EXPECT_FALSE(a.scan_btn()->isHidden());
    ASSERT_TRUE(a.attach_timer());
    EXPECT_TRUE(a.attach_timer()->isActive());
    EXPECT_EQ(a.attach_timer()->interval(), 200);
    // Loading from disk proves the name was saved, in the spelling the picker returned and not the
    // path's "Game.EXE".
    EXPECT_EQ(Config::load().click_lookup_attached_process, "game.exe");
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toBool(), true);
    const auto own = sorvane::platform::WindowHandle(o->winId());
    // Topmost goes off while the picker is open and comes back on afterwards, once each and in
    // that order.
    EXPECT_EQ(windows->topmost_calls, (std::vector<std::pair<sorvane::platform::WindowHandle, bool>>{
                                          {own, false}, {own, true}}));
}

TEST_F(Attach, CancelOrAFailedPickerChangesNothingButTopmostComesBack) {
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    o->show();
    const auto own = sorvane::platform::WindowHandle(o->winId());
    QSignalSpy changed(o, &ClickLookupOverlay::attachment_changed);
    const QRect before = o->geometry();
    const QString status = a.status()->text();

    windows->topmost_calls.clear();
    // An empty optional means the picker was cancelled. An empty string is a different answer: it
    // asks for the whole screen.
    picker_answer.reset();
    a.open_window_picker();
    EXPECT_EQ(windows->topmost_calls.back(), std::pair(own, true));
    EXPECT_EQ(o->geometry(), before);
    EXPECT_EQ(a.status()->text(), status);

    windows->topmost_calls.clear();
    // Replaced before `broken` is made, so that overlay gets the throwing picker. The first
    // overlay keeps the one it was made with, which is why it can still answer "gone.exe" further
    // down.
    services.pick_window = [](const QString&) -> std::optional<QString> { throw std::runtime_error("dialog broke"); };
    ClickLookupOverlay* broken = make(cfg);
    broken->show();
    const auto broken_own = sorvane::platform::WindowHandle(broken->winId());
    windows->topmost_calls.clear();
    // The exception reaches the caller, yet topmost must already be on again by then.
    EXPECT_THROW(OverlayTestAccess(*broken).open_window_picker(), std::runtime_error);
    EXPECT_EQ(windows->topmost_calls.back(), std::pair(broken_own, true));

    // A program that went away between listing and choosing.
    picker_answer = "gone.exe";
    a.open_window_picker();
    EXPECT_EQ(a.status()->text(), "Couldn't attach to gone.exe");
    EXPECT_FALSE(o->is_attached());
    EXPECT_EQ(changed.size(), 0);
    // Neither the cancel, the exception nor the failed attach may write a config file.
    EXPECT_FALSE(QFile::exists(sorvane::core::config_path()));
}

TEST_F(Attach, AnOverlayClosedWhileThePickerRunsIsNeverTouchedAgain) {
    // The picker runs a loop of its own, as the real dialog does; whatever
    // closes the overlay meanwhile deletes it inside that loop.
    struct Case {
        const char* name;
        // The exit case needs an attached overlay, since it is the poll of the attached window
        // that notices the program is gone.
        bool attached_first;
        std::function<void(ClickLookupOverlay*)> close;
    };
    const Case cases[] = {
        {"the shell's toggle", false, [](ClickLookupOverlay* o) { o->request_close(); }},
        {"the shell's Escape or Settings", false, [](ClickLookupOverlay* o) { o->close(); }},
        {"the attached program exiting", true, [this](ClickLookupOverlay*) { windows->remove(kGame); }},
    };
    std::function<std::optional<QString>(const QString&)> picker;
    // One indirection serves both uses: while `picker` is empty the scripted answer is returned,
    // so attached_through_picker works, and later the same overlay runs the nested loop.
    services.pick_window = [&](const QString& preselect) { return picker ? picker(preselect) : picker_answer; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must be emptied before the next overlay attaches; otherwise the last round's lambda
        // would run with references to variables that no longer exist.
        picker = nullptr;
        ClickLookupOverlay* o = c.attached_first ? attached_through_picker() : make(cfg);
        o->show();
        const auto own = sorvane::platform::WindowHandle(o->winId());
        const QPointer<ClickLookupOverlay> alive(o);
        const QString remembered = Config::load().click_lookup_attached_process;
        // Connected after any attach of this round, so the count of zero covers the picker call
        // below and nothing earlier.
        QSignalSpy changed(o, &ClickLookupOverlay::attachment_changed);
        bool picker_ended = false;
        picker = [&](const QString&) -> std::optional<QString> {
            QEventLoop loop;
            // A zero timer fires once the nested loop runs, so the overlay is closed while
            // open_window_picker is still on the stack.
            QTimer::singleShot(0, &loop, [&] { c.close(alive); });
            auto* poll = new QTimer(&loop);
            QObject::connect(poll, &QTimer::timeout, &loop, [&] {
                if (!alive) loop.quit();
            });
            poll->start(10);
            // Ends the loop after 5 s if the overlay is not deleted, so the test fails at the
            // checks below and does not hang.
            QTimer::singleShot(5000, &loop, &QEventLoop::quit);
            loop.exec();
            picker_ended = true;
            // A program that is in the window list, so an attach would find a window if the answer
            // were still used.
            return QStringLiteral("editor");  // then Select
        };
        windows->topmost_calls.clear();
        OverlayTestAccess(*o).open_window_picker();

        EXPECT_TRUE(picker_ended);
        EXPECT_TRUE(alive.isNull());
        EXPECT_EQ(changed.size(), 0);
        EXPECT_EQ(Config::load().click_lookup_attached_process, remembered);
        // Topmost went off before the picker; a second entry would mean the deleted overlay's
        // handle was used afterwards.
        EXPECT_EQ(windows->topmost_calls, (std::vector<std::pair<sorvane::platform::WindowHandle, bool>>{
                                              {own, false}}));
        // Puts back the window the exit case removes. After the other cases this leaves a
        // duplicate, which does no harm: remove erases every entry with the handle.
        windows->windows.push_back({kGame, "Game", 100, "/opt/game/Game.EXE", kGameRect});
    }
}

TEST_F(Attach, WholeScreenDetachesEvenWhenNothingIsAttached) {
    for (bool attached_first : {false, true}) {
        SCOPED_TRACE(attached_first);
        // Each round gets a record of its own that outlives its overlay, so the name cleared in
        // one round is "old.exe" again in the next.
        Config& local = keep(cfg);
        local.click_lookup_attached_process = "old.exe";
        ClickLookupOverlay* o = make(local);
        OverlayTestAccess a(*o);
        o->show();
        if (attached_first) {
            picker_answer = "GAME.exe";
            a.open_window_picker();
            // Leaves the attached overlay hidden before the detach, so the later check proves that
            // detaching shows it again.
            windows->foreground = kEditor;
            a.poll();
            ASSERT_TRUE(o->isHidden());
        }
        a.targets() = {ClickTarget{QRect(0, 0, 5, 5), 0, {}}};
        QSignalSpy changed(o, &ClickLookupOverlay::attachment_changed);
        picker_answer = "";
        a.open_window_picker();
        EXPECT_FALSE(o->is_attached());
        EXPECT_FALSE(a.attached_pid());
        EXPECT_EQ(a.live_submode(), "free");
        EXPECT_TRUE(a.targets().isEmpty());
        EXPECT_EQ(o->geometry(), o->screen()->geometry());
        EXPECT_FALSE(o->isHidden());
        EXPECT_EQ(a.status()->text(), "Detached — showing whole screen");
        EXPECT_EQ(a.attach_btn()->text(), "Attach to Window");
        EXPECT_EQ(local.click_lookup_attached_process, "");
        EXPECT_EQ(Config::load().click_lookup_attached_process, "");
        // The signal comes once with false in both rounds, even when there was no attachment to
        // end.
        ASSERT_EQ(changed.size(), 1);
        EXPECT_EQ(changed[0][0].toBool(), false);
        if (attached_first) {
            EXPECT_FALSE(a.attach_timer()->isActive());
        }
        windows->foreground = kGame;
    }
}

TEST_F(Attach, TheOverlayHidesAwayFromTheGameAndFollowsIt) {
    ClickLookupOverlay* o = attached_through_picker();
    OverlayTestAccess a(*o);
    ASSERT_TRUE(o->is_attached());

    // Alt-Tab to another program: the attach timer's next tick hides it (a
    // busy machine may be late with the tick).
    windows->foreground = kEditor;
    ASSERT_TRUE(a.attach_timer()->isActive());
    // Waits for the real 200 ms timer here; the steps below call poll directly and need no
    // waiting.
    EXPECT_TRUE(QTest::qWaitFor([&] { return o->isHidden(); }, 5000));
    EXPECT_EQ(a.status()->text(), "Attached window isn't focused — switch back to it to continue");

    struct Step {
        const char* name;
        std::optional<sorvane::platform::WindowHandle> foreground;
        bool minimized;
        bool want_shown;
        QString want_status;
    };
    const QString watch = "Watch mode — click \"Scan\" to detect text, then click any result";
    // The steps run in order on one overlay, each starting from the state the last one left. The
    // second window counts as the game because it has the same process id, and a minimised window
    // hides the overlay even while it is the foreground one.
    const Step steps[] = {
        {"back to the game", kGame, false, true, watch},
        {"the game's second window", kGameSettings, false, true, watch},
        {"no foreground window", std::nullopt, false, false,
         "Attached window isn't focused — switch back to it to continue"},
        {"back again", kGame, false, true, watch},
        {"minimised", kGame, true, false, "Window minimized — restore it to continue"},
        {"restored", kGame, false, true, watch},
    };
    for (const Step& s : steps) {
        windows->foreground = s.foreground;
        windows->find(kGame)->minimized = s.minimized;
        a.poll();
        EXPECT_EQ(!o->isHidden(), s.want_shown) << s.name;
        EXPECT_EQ(a.status()->text(), s.want_status) << s.name;
    }

    // Moves and resizes are followed.
    windows->find(kGame)->rect = QRect(300, 200, 800, 600);
    a.poll();
    EXPECT_EQ(o->geometry(), QRect(300, 200, 800, 600));
}

TEST_F(Attach, WithoutAProcessIdOnlyTheWindowItselfCounts) {
    ClickLookupOverlay* o = attached_through_picker();
    OverlayTestAccess a(*o);
    // The settings window shares pid 100 and would otherwise keep the overlay shown; without the
    // id only the attached handle can match.
    a.forget_pid();  // as when it could not be read at attach
    windows->foreground = kGameSettings;
    a.poll();
    EXPECT_TRUE(o->isHidden());
    windows->foreground = kGame;
    a.poll();
    EXPECT_FALSE(o->isHidden());
}

TEST_F(Attach, AVanishedWindowClosesTheOverlayAndKeepsTheName) {
    ClickLookupOverlay* o = attached_through_picker();
    QPointer<ClickLookupOverlay> watch(o);
    QSignalSpy closed(o, &ClickLookupOverlay::closed);
    windows->remove(kGame);
    OverlayTestAccess(*o).poll();
    EXPECT_EQ(closed.size(), 1);
    // Closing because the program ended keeps the name in memory and on disk, unlike choosing the
    // whole screen, so a later start can attach again.
    EXPECT_EQ(cfg.click_lookup_attached_process, "game.exe");
    EXPECT_EQ(Config::load().click_lookup_attached_process, "game.exe");
}

TEST_F(Attach, ReattachAtStartUsesTheRememberedNameAndSavesNothing) {
    cfg.click_lookup_attached_process = "GAME.exe";
    ClickLookupOverlay* o = make(cfg);
    OverlayTestAccess a(*o);
    // Attached already by the constructor: neither show nor the picker has run.
    EXPECT_TRUE(o->is_attached());
    EXPECT_EQ(a.attached_hwnd(), kGame);
    EXPECT_EQ(o->geometry(), kGameRect);
    EXPECT_EQ(a.live_submode(), "watch");
    EXPECT_EQ(a.status()->text(), "Re-attached to GAME.exe" + kWatchTail);
    EXPECT_TRUE(a.attach_timer()->isActive());
    EXPECT_FALSE(QFile::exists(sorvane::core::config_path()));

    cfg.click_lookup_attached_process = "notrunning.exe";
    ClickLookupOverlay* missing = make(cfg);
    OverlayTestAccess m(*missing);
    EXPECT_FALSE(missing->is_attached());
    EXPECT_EQ(m.live_submode(), "free");
    EXPECT_EQ(m.status()->text(), "Last attached to notrunning.exe — not running, showing whole screen");
    EXPECT_EQ(missing->geometry(), missing->screen()->geometry());
    // A program that is not running stays remembered, and the overlay starts in Free Click on the
    // whole screen.
    EXPECT_EQ(cfg.click_lookup_attached_process, "notrunning.exe");
}

TEST_F(Attach, TheToolbarAndTheWordsTakeTheFirstClickWhileTheRestLetsItThrough) {
    // The picker closes where the pointer still is: over the game, away from
    // the toolbar. A click on Scan that comes before the next tick sees the
    // pointer there must still reach the overlay, and so must one on a word.
    ClickLookupOverlay* o = attached_through_picker();
    OverlayTestAccess a(*o);
    const auto own = sorvane::platform::WindowHandle(o->winId());
    const QPoint nothing(kGameRect.left() + 300, kGameRect.top() + 300);
    windows->cursor = nothing;
    a.poll();
    ASSERT_TRUE(a.click_through());
    ASSERT_TRUE(windows->keeps.count(own));
    // The kept region is in the overlay's own coordinates, as the buttons' geometry is, so no
    // mapping is needed here; the global pointer position below has to be mapped first.
    for (QPushButton* b : {a.mode_btn(), a.engine_btn(), a.attach_btn(), a.submode_btn(), a.scan_btn(), a.clear_btn(),
                           a.close_btn()})
        EXPECT_TRUE(windows->keeps[own].contains(b->geometry())) << b->text().toStdString();
    EXPECT_FALSE(windows->keeps[own].contains(o->mapFromGlobal(nothing)));

    const QRect word(200, 150, 40, 20);
    // Hands in a finished scan directly. With no offset and a ratio of 1.0 the word's rectangle is
    // already in overlay pixels.
    a.on_scan_done({sorvane::recognition::OcrLine{"古い", {}}}, {ClickTarget{word, 0, {}}}, std::nullopt, 1.0);
    EXPECT_TRUE(windows->keeps[own].contains(word.adjusted(-4, -4, 4, 4)));
    EXPECT_FALSE(windows->keeps[own].contains(o->mapFromGlobal(nothing)));
    EXPECT_TRUE(a.click_through());
    // While attached a right click belongs to the game: the status says what
    // ends the overlay there.
    EXPECT_EQ(a.status()->text(), "1 word found — click one, or Close to exit");
    QTest::mouseClick(o, Qt::RightButton, {}, word.center());
    EXPECT_TRUE(o->isVisible());
}

TEST_F(Attach, ThePollSetsClickThroughByTheSubMode) {
    ClickLookupOverlay* o = attached_through_picker();
    OverlayTestAccess a(*o);
    const auto own = sorvane::platform::WindowHandle(o->winId());
    windows->cursor = QPoint(kGameRect.left() + 300, kGameRect.top() + 300);  // over nothing
    a.poll();
    EXPECT_TRUE(a.click_through()) << "Watch lets clicks through away from words";
    EXPECT_NE(windows->styles[own], 0);
    // Writes the sub-mode behind the overlay's back, so the next poll alone has to correct the
    // click-through state.
    a.live_submode() = "free";
    a.poll();
    EXPECT_FALSE(a.click_through()) << "Free Click takes every click";
    // No box has been drawn yet, and drawing one takes a drag that the overlay must receive.
    a.live_submode() = "vn";
    a.poll();
    EXPECT_FALSE(a.click_through()) << "VN without a dialogue box takes every click";
    // The fake's style word starts at 0, so turning click-through off must remove exactly the bits
    // that were set.
    EXPECT_EQ(windows->styles[own], 0);
}

}  // namespace
