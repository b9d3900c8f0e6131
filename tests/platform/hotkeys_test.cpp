// Hotkey text parsing, the manager's bookkeeping and debounce over a fake
// window system and a fake clock, and the resume watcher on a private bus.
#include "platform/hotkeys.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <map>
#include <set>

#include "platform/hotkeys_x11.h"
#include "support/qt_printers.h"

namespace sorvane::platform {
inline void PrintTo(const Hotkey& h, std::ostream* os) {
    *os << "(0x" << std::hex << h.modifiers << ", 0x" << h.vk << ")";
}
}  // namespace sorvane::platform

using namespace sorvane::platform;

namespace {

TEST(ParseHotkey, ValidAndInvalidTexts) {
    const std::vector<std::pair<QString, std::optional<Hotkey>>> cases = {
        {"Ctrl+Alt+J", Hotkey{0x0003, 0x4A}},
        {"  ctrl +  alt + j ", Hotkey{0x0003, 0x4A}},
        {"CTRL+ALT+J", Hotkey{0x0003, 0x4A}},
        {"Meta+Shift+F12", Hotkey{0x000C, 0x7B}},
        {"Win+f24", Hotkey{0x0008, 0x87}},
        {"Control+Ctrl+K", Hotkey{0x0002, 0x4B}},
        {"Alt+7", Hotkey{0x0001, 0x37}},
        {"Ctrl+F", Hotkey{0x0002, 0x46}},
        {"Shift+F1", Hotkey{0x0004, 0x70}},
        {"Ctrl+F13", Hotkey{0x0002, 0x7C}},
        {"Ctrl+é", Hotkey{0x0002, 0xC9}},
        {"Ctrl+Alt+あ", Hotkey{0x0003, 0x3042}},
        {"Ctrl+𝐀", Hotkey{0x0002, 0x1D400}},  // one character outside the BMP
        {"J", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {" + + ", std::nullopt},
        {"Ctrl+", std::nullopt},
        {"Ctrl++", std::nullopt},
        {"Ctrl+Alt", std::nullopt},
        {"Ctrl+J+K", std::nullopt},
        {"J+Ctrl", std::nullopt},
        {"Hyper+J", std::nullopt},
        {"Ctrl+Space", std::nullopt},
        {"Ctrl+Esc", std::nullopt},
        {"Ctrl+F0", std::nullopt},
        {"Ctrl+F25", std::nullopt},
        {"Ctrl+F01", std::nullopt},
        {"Ctrl+-", std::nullopt},
        {"Ctrl+JK", std::nullopt},
        {"Ctrl+ß", std::nullopt},  // its capital is two letters
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        const std::optional<Hotkey> got = parse_hotkey(text);
        EXPECT_EQ(got, expected);
        if (got) {
            EXPECT_NE(got->modifiers, 0u);
            EXPECT_EQ(got->modifiers & MOD_NOREPEAT, 0u);
        }
    }
}

TEST(KeysymForKey, CoversTheKeysHotkeysUse) {
    const std::vector<std::pair<quint32, std::optional<quint32>>> cases = {
        {0x4A, 0x6A},          // J -> j
        {0x30, 0x30},          // 0
        {0x70, 0xFFBE},        // F1
        {0x87, 0xFFD5},        // F24
        {0x1B, 0xFF1B},        // Escape
        {0xC9, 0xE9},          // É -> é, a Latin-1 keysym
        {0x416, 0x01000436},   // Ж -> ж, a Unicode keysym
        {0x20, std::nullopt},  // space has no text form
        {0x88, std::nullopt},
    };
    for (const auto& [vk, keysym] : cases) EXPECT_EQ(detail::keysym_for_key(vk), keysym) << std::hex << vk;
}

// A window system that holds each combination for one id at a time.
class FakeBackend : public HotkeyBackend {
public:
    QStringList calls;
    std::map<int, std::pair<quint32, quint32>> held;
    std::set<std::pair<quint32, quint32>> taken_elsewhere;  // held by another application

    bool grab(int id, quint32 modifiers, quint32 vk) override {
        calls << QStringLiteral("grab %1 0x%2 0x%3").arg(id).arg(modifiers, 0, 16).arg(vk, 0, 16);
        const std::pair<quint32, quint32> combo{modifiers, vk};
        if (taken_elsewhere.count(combo)) return false;
        for (const auto& [other, c] : held)
            if (c == combo) return false;
        held[id] = combo;
        return true;
    }
    void release(int id) override {
        calls << QStringLiteral("release %1").arg(id);
        held.erase(id);
    }
    // What the native event filter does when the combination goes down.
    void press(int id) { pressed(id); }
};

class HotkeyManagerTest : public ::testing::Test {
protected:
    HotkeyManagerTest() {
        auto fake = std::make_unique<FakeBackend>();
        backend = fake.get();
        manager = std::make_unique<HotkeyManager>(std::move(fake), [this] { return now; });
        spy = std::make_unique<QSignalSpy>(manager.get(), &HotkeyManager::triggered);
    }

    // Presses and lets the event loop run; the actions emitted, in order.
    QStringList press(int id) {
        backend->press(id);
        QCoreApplication::processEvents();
        return take();
    }
    QStringList take() {
        QStringList out;
        for (const QList<QVariant>& args : *spy) out << args.at(0).toString();
        spy->clear();
        return out;
    }

    double now = 100.0;
    FakeBackend* backend = nullptr;
    std::unique_ptr<HotkeyManager> manager;
    std::unique_ptr<QSignalSpy> spy;
};

TEST_F(HotkeyManagerTest, IdsRiseForEveryRegistrationAndAreNeverReused) {
    backend->taken_elsewhere.insert({0x0003 | MOD_NOREPEAT, 'T'});
    EXPECT_TRUE(manager->register_hotkey("dictionary", "Ctrl+Alt+J"));
    EXPECT_FALSE(manager->register_hotkey("history", "Ctrl+Alt+J"));    // held by dictionary
    EXPECT_FALSE(manager->register_hotkey("settings", "Ctrl+Alt+T"));   // held by another program
    EXPECT_FALSE(manager->register_hotkey("quick", "Ctrl+Alt+Space"));  // no id used
    EXPECT_TRUE(manager->register_raw("overlay_escape", 0, VK_ESCAPE));
    manager->unregister("history");  // has none: ignored
    manager->unregister_all();
    EXPECT_TRUE(manager->register_hotkey("history", "Ctrl+Alt+J"));
    EXPECT_EQ(backend->calls, QStringList({"grab 1 0x4003 0x4a", "grab 2 0x4003 0x4a", "grab 3 0x4003 0x54",
                                           "grab 4 0x4000 0x1b", "release 1", "release 4", "grab 5 0x4003 0x4a"}));
    EXPECT_EQ(press(5), QStringList{"history"});
    EXPECT_EQ(press(1), QStringList{});
}

TEST_F(HotkeyManagerTest, RegisteringAgainReplacesAndABadTextKeepsTheOldHotkey) {
    ASSERT_TRUE(manager->register_hotkey("dictionary", "Ctrl+Alt+J"));
    ASSERT_TRUE(manager->register_hotkey("dictionary", "Ctrl+Alt+K"));
    EXPECT_EQ(press(1), QStringList{});
    EXPECT_EQ(press(2), QStringList{"dictionary"});

    // Its own combination again: the old grab goes first, so this succeeds.
    EXPECT_TRUE(manager->register_hotkey("dictionary", "Ctrl+Alt+K"));
    EXPECT_FALSE(manager->register_hotkey("dictionary", "Ctrl+Alt+Esc"));
    EXPECT_EQ(backend->calls.last(), "grab 3 0x4003 0x4b");
    EXPECT_EQ(press(3), QStringList{"dictionary"});

    // A refused combination leaves the action with none.
    ASSERT_TRUE(manager->register_hotkey("history", "Ctrl+Alt+H"));
    EXPECT_FALSE(manager->register_hotkey("dictionary", "Ctrl+Alt+H"));
    EXPECT_EQ(backend->held.count(3), 0u);
    now += 1;
    EXPECT_EQ(press(3), QStringList{});
}

TEST_F(HotkeyManagerTest, DebouncesEachIdFromItsLastAcceptedPress) {
    const std::vector<std::pair<std::vector<double>, std::vector<double>>> cases = {
        {{0.0, 0.39}, {0.0}},
        {{0.0, 0.4}, {0.0, 0.4}},
        {{0.0, 0.3, 0.6, 0.9, 1.2}, {0.0, 0.6, 1.2}},
    };
    int id = 0;
    for (const auto& [presses, emitted] : cases) {
        ASSERT_TRUE(manager->register_hotkey("dictionary", "Ctrl+Alt+J"));
        ++id;
        std::vector<double> got;
        for (const double t : presses) {
            now = t;  // the clock may read anything, even 0, at the first press
            if (!press(id).isEmpty()) got.push_back(t);
        }
        EXPECT_EQ(got, emitted);
    }

    // Different ids do not hold each other back, and a new registration has no history.
    ASSERT_TRUE(manager->register_hotkey("history", "Ctrl+Alt+H"));  // id 4
    now = 50.0;
    EXPECT_EQ(press(3), QStringList{"dictionary"});
    now = 50.1;
    EXPECT_EQ(press(4), QStringList{"history"});
    ASSERT_TRUE(manager->register_hotkey("dictionary", "Ctrl+Alt+J"));  // id 5
    now = 50.2;
    EXPECT_EQ(press(5), QStringList{"dictionary"});
}

TEST_F(HotkeyManagerTest, EmitsOnALaterTurnOfTheEventLoop) {
    ASSERT_TRUE(manager->register_hotkey("dictionary", "Ctrl+Alt+J"));
    QStringList inside;
    QObject::connect(manager.get(), &HotkeyManager::triggered, [&](const QString& a) { inside << a; });
    backend->press(1);
    EXPECT_TRUE(inside.isEmpty());  // nothing runs inside the native handling
    // A press already queued still arrives after its hotkey is dropped.
    manager->unregister("dictionary");
    QCoreApplication::processEvents();
    EXPECT_EQ(inside, QStringList{"dictionary"});
    EXPECT_EQ(take(), QStringList{"dictionary"});
}

TEST(HotkeyManagerDefault, OffscreenHasNoHotkeys) {
    HotkeyManager manager;
    EXPECT_FALSE(manager.register_hotkey("dictionary", "Ctrl+Alt+J"));
    EXPECT_FALSE(manager.register_raw("overlay_escape", 0, VK_ESCAPE));
}

// A bus of our own, so the test needs no system bus and no logind.
class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
        daemon_.start(daemon, {"--session", "--nofork", "--nopidfile", "--print-address=1",
                               "--address=unix:tmpdir=" + QDir::tempPath()});
        ASSERT_TRUE(daemon_.waitForStarted(10000));
        QByteArray line;
        while (!line.contains('\n')) {
            ASSERT_TRUE(daemon_.waitForReadyRead(10000)) << "dbus-daemon printed no address";
            line += daemon_.readAllStandardOutput();
        }
        address_ = QString::fromUtf8(line.trimmed());
    }
    void TearDown() override {
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        if (daemon_.state() != QProcess::NotRunning) {
            daemon_.terminate();
            daemon_.waitForFinished(5000);
        }
    }

    QDBusConnection connect(const QString& name) {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

    static void send_prepare_for_sleep(QDBusConnection& from, bool starting) {
        QDBusMessage signal =
            QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
        signal << starting;
        ASSERT_TRUE(from.send(signal));
    }

    QProcess daemon_;
    QString address_;
    QStringList names_;
};

TEST_F(PrivateBus, ResumeFromLogindEmitsResumed) {
    QDBusConnection logind = connect("logind");
    ASSERT_TRUE(logind.isConnected());
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));
    QDBusConnection impostor = connect("impostor");

    PowerEventWatcher watcher(connect("watcher"));
    ASSERT_TRUE(watcher.listening());
    QSignalSpy resumed(&watcher, &PowerEventWatcher::resumed);

    // Only logind's own notice counts; going to sleep is not a resume.
    send_prepare_for_sleep(impostor, false);
    impostor.interface()->isServiceRegistered("org.freedesktop.login1");  // the bus has passed it on
    send_prepare_for_sleep(logind, true);
    send_prepare_for_sleep(logind, false);
    ASSERT_TRUE(resumed.wait(5000));
    QTest::qWait(100);
    EXPECT_EQ(resumed.count(), 1);

    // Every notice counts: one wake-up may bring repeats.
    send_prepare_for_sleep(logind, false);
    send_prepare_for_sleep(logind, false);
    QTRY_COMPARE_WITH_TIMEOUT(resumed.count(), 3, 5000);
}

TEST(PowerEventWatcher, NoBusMeansNoSignalAndNoError) {
    const QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent/bus", "none");
    PowerEventWatcher watcher(none);
    EXPECT_FALSE(watcher.listening());
    QDBusConnection::disconnectFromBus("none");
}

}  // namespace
