// Global hotkeys on a real X server. The application itself runs on the xcb
// platform against a private Xvfb, so this test has its own main; key presses
// come from a second client through XTest.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <cstdlib>

#include "platform/hotkeys.h"
#include "support/private_home.h"
#include "support/qt_printers.h"

extern char** environ;

using namespace sorvane::platform;

namespace {

// Xvfb on a display it picks itself (-displayfd), for the whole process.
class XServer {
public:
    bool start() {
        const QByteArray xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb")).toLocal8Bit();
        if (xvfb.isEmpty()) return false;
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const char* argv[] = {xvfb.constData(), "-displayfd", "1",          "-nolisten", "tcp",
                              "-screen",        "0",          "640x480x24", nullptr};
        const int rc = posix_spawn(&pid_, xvfb.constData(), &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            pid_ = 0;
            close(fds[0]);
            return false;
        }
        QByteArray number;
        pollfd p{fds[0], POLLIN, 0};
        while (!number.contains('\n') && poll(&p, 1, 10000) > 0) {
            char buf[32];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            number.append(buf, n);
        }
        close(fds[0]);
        if (!number.contains('\n')) return false;
        display_ = ":" + number.trimmed();
        return true;
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const QByteArray& display() const { return display_; }

private:
    pid_t pid_ = 0;
    QByteArray display_;
};

XServer* g_server = nullptr;

// Keysyms the test types.
constexpr xcb_keysym_t kControlL = 0xffe3;
constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kCapsLock = 0xffe5;
constexpr xcb_keysym_t kNumLock = 0xff7f;
constexpr xcb_keysym_t kEscape = 0xff1b;

// Another client on the same server: the keyboard, and a rival for grabs.
class HotkeysX11 : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "no X server (Xvfb missing)";
        conn_ = xcb_connect(g_server->display().constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(conn_));
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        symbols_ = xcb_key_symbols_alloc(conn_);
    }
    void TearDown() override {
        if (symbols_) xcb_key_symbols_free(symbols_);
        if (conn_) xcb_disconnect(conn_);
    }

    xcb_keycode_t keycode(xcb_keysym_t sym) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, sym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        return code;
    }
    void key(xcb_keysym_t sym, bool down) {
        xcb_test_fake_input(conn_, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode(sym), XCB_CURRENT_TIME, XCB_NONE, 0,
                            0, 0);
        sync();
    }
    void tap(xcb_keysym_t sym) {
        key(sym, true);
        key(sym, false);
    }
    void ctrl_alt_tap(xcb_keysym_t sym) {
        key(kControlL, true);
        key(kAltL, true);
        tap(sym);
        key(kAltL, false);
        key(kControlL, false);
    }
    void sync() { std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }

    // Whether this client could take the combination, which it then gives back.
    bool rival_can_grab(uint16_t modifiers, xcb_keysym_t sym) {
        const xcb_keycode_t code = keycode(sym);
        xcb_generic_error_t* error = xcb_request_check(
            conn_, xcb_grab_key_checked(conn_, 0, root_, modifiers, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        if (!error) xcb_ungrab_key(conn_, code, root_, modifiers);
        sync();
        return error == nullptr;
    }

    // The actions emitted so far: waits for `expected` of them (up to 5 s),
    // then a little longer for any extra ones.
    static QStringList settle(QSignalSpy& spy, int expected) {
        for (int waited = 0; spy.count() < expected && waited < 5000; waited += 20) QTest::qWait(20);
        QTest::qWait(200);
        QStringList out;
        for (const QList<QVariant>& args : spy) out << args.at(0).toString();
        spy.clear();
        return out;
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_key_symbols_t* symbols_ = nullptr;
};

TEST_F(HotkeysX11, APressArrivesOnceAsTheAction) {
    HotkeyManager manager;
    QSignalSpy spy(&manager, &HotkeyManager::triggered);
    ASSERT_TRUE(manager.register_hotkey("dictionary", "Ctrl+Alt+J"));
    ASSERT_TRUE(manager.register_raw("overlay_escape", 0, VK_ESCAPE));

    ctrl_alt_tap('j');
    EXPECT_EQ(settle(spy, 1), QStringList{"dictionary"});

    tap(kEscape);
    EXPECT_EQ(settle(spy, 1), QStringList{"overlay_escape"});

    // Without its modifiers the letter is not the hotkey.
    tap('j');
    EXPECT_EQ(settle(spy, 0), QStringList{});
}

TEST_F(HotkeysX11, LocksHeldKeysAndGrabsOfOthers) {
    // A clock that moves a second per read keeps the debounce out of the way.
    double now = 0;
    HotkeyManager manager(make_hotkey_backend_for_platform("xcb"), [&] { return now += 1.0; });
    QSignalSpy spy(&manager, &HotkeyManager::triggered);
    ASSERT_TRUE(manager.register_hotkey("dictionary", "Ctrl+Alt+J"));

    // CapsLock and NumLock on do not hide the hotkey.
    for (const xcb_keysym_t lock : {kCapsLock, kNumLock}) {
        tap(lock);
        ctrl_alt_tap('j');
        tap(lock);
        EXPECT_EQ(settle(spy, 1), QStringList{"dictionary"}) << std::hex << lock;
    }

    // A held key fires once, however many presses repeat it.
    key(kControlL, true);
    key(kAltL, true);
    for (int i = 0; i < 3; ++i) key('j', true);
    QTest::qWait(1000);  // long enough for the server's own auto-repeat
    EXPECT_EQ(settle(spy, 1), QStringList{"dictionary"});
    key('j', false);
    QTest::qWait(20);  // a new press, not the release-and-press of a repeat
    tap('j');
    key(kAltL, false);
    key(kControlL, false);
    EXPECT_EQ(settle(spy, 1), QStringList{"dictionary"});

    // The same combination for a second action, here or in another program, is refused.
    EXPECT_FALSE(manager.register_hotkey("history", "Ctrl+Alt+J"));
    ASSERT_TRUE(rival_can_grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, 'k'));
    xcb_grab_key(conn_, 0, root_, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, keycode('k'), XCB_GRAB_MODE_ASYNC,
                 XCB_GRAB_MODE_ASYNC);
    sync();
    EXPECT_FALSE(manager.register_hotkey("history", "Ctrl+Alt+K"));
    EXPECT_TRUE(manager.register_hotkey("history", "Ctrl+Alt+H"));

    // Released combinations are free again for everyone, in every lock state.
    EXPECT_FALSE(rival_can_grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK, 'j'));
    manager.unregister_all();
    EXPECT_TRUE(rival_can_grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, 'j'));
    EXPECT_TRUE(rival_can_grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_LOCK, 'j'));
    EXPECT_TRUE(rival_can_grab(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1, 'h'));
    ctrl_alt_tap('j');
    EXPECT_EQ(settle(spy, 0), QStringList{});
}

}  // namespace

int main(int argc, char** argv) {
    const sorvane::testing::PrivateHome home;
    ::testing::InitGoogleTest(&argc, argv);
    XServer server;
    g_server = &server;
    if (!::testing::GTEST_FLAG(list_tests) && server.start()) {
        qputenv("DISPLAY", server.display());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    int rc = 0;
    {
        QGuiApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    return home.finish(rc);
}

TEST_F(HotkeysX11, ConsoleSwitchKeysAreReportedAsNotRegistered) {
    struct Case {
        const char* sequence;
        bool registered;
    };
    const Case cases[] = {
        {"Ctrl+Alt+F1", false},       {"Ctrl+Alt+F6", false}, {"Ctrl+Alt+F12", false},
        {"Ctrl+Shift+Alt+F9", false}, {"Ctrl+Alt+J", true},   {"Ctrl+Shift+F6", true},
        {"Alt+F7", true},
    };
    HotkeyManager manager;
    for (const Case& c : cases) {
        EXPECT_EQ(manager.register_hotkey(QString::fromLatin1(c.sequence), QString::fromLatin1(c.sequence)),
                  c.registered)
            << c.sequence;
        // And the reason says the server keeps them, not that they are taken.
        if (!c.registered) EXPECT_EQ(manager.refusal(QString::fromLatin1(c.sequence)), HotkeyRefusal::KeptBySystem);
    }
    // Taken already (by this manager, here), and no hotkey at all.
    EXPECT_FALSE(manager.register_hotkey("again", "Ctrl+Alt+J"));
    EXPECT_EQ(manager.refusal("Ctrl+Alt+J"), HotkeyRefusal::InUse);
    EXPECT_EQ(manager.refusal("Ctrl+Alt+"), HotkeyRefusal::NotAHotkey);
}
