#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/hotkeys_backend.h"

// Global hotkeys turned into signals on the GUI thread, the text form they
// are configured in, and the notice that the machine woke from sleep.
namespace sorvane::platform {

// Modifier flags, with the values the Windows hotkey API uses, so the stored
// numbers mean the same everywhere.
inline constexpr quint32 MOD_ALT = 0x0001;
inline constexpr quint32 MOD_CONTROL = 0x0002;
inline constexpr quint32 MOD_SHIFT = 0x0004;
inline constexpr quint32 MOD_WIN = 0x0008;
// Added at registration only: one press per key-down, none while held.
inline constexpr quint32 MOD_NOREPEAT = 0x4000;

// Key codes that are not characters.
inline constexpr quint32 VK_ESCAPE = 0x1B;
inline constexpr quint32 VK_F1 = 0x70;
inline constexpr quint32 VK_F24 = 0x87;

struct Hotkey {
    quint32 modifiers;  // OR of MOD_* flags, never 0
    quint32 vk;         // key code
    bool operator==(const Hotkey&) const = default;
};

// "Ctrl+Alt+J" style text: one or more modifier names (ctrl, control, alt,
// shift, meta, win; any case) and one key (a letter or number character, or
// F1 to F24), joined by "+", blanks around pieces ignored. No value for any
// other text; never throws.
std::optional<Hotkey> parse_hotkey(const QString& text);

// Why a hotkey text is refused: it names no key combination at all, the
// window system keeps the combination for itself, or something else (another
// program, most likely) holds it already.
enum class HotkeyRefusal { NotAHotkey, KeptBySystem, InUse };

class HotkeyManager : public QObject {
    Q_OBJECT
public:
    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;

    // On the GUI thread: the backend of the running Qt platform and the
    // steady clock.
    explicit HotkeyManager(QObject* parent = nullptr);
    HotkeyManager(std::unique_ptr<HotkeyBackend> backend, Clock clock, QObject* parent = nullptr);
    ~HotkeyManager() override;

    // Registers the action's hotkey from its text form, replacing the one it
    // has. A text that does not parse returns false and keeps the old hotkey.
    // (Named so because `register` is a C++ keyword.)
    bool register_hotkey(const QString& action_id, const QString& key_sequence);
    // The same with parsed numbers and no modifier rule: modifiers may be 0.
    // The old hotkey is released first; a refused combination leaves the
    // action with none. Every call uses up one id.
    bool register_raw(const QString& action_id, quint32 modifiers, quint32 vk);
    void unregister(const QString& action_id);
    void unregister_all();
    // Why `key_sequence` was refused, or would be: what can be told without
    // trying, else InUse.
    HotkeyRefusal refusal(const QString& key_sequence) const;

signals:
    // One per accepted press, on a later turn of the event loop.
    void triggered(const QString& action_id);

private:
    void on_native_hotkey(int numeric_id);

    std::unique_ptr<HotkeyBackend> backend_;
    Clock clock_;
    std::vector<std::pair<QString, int>> registered_;  // in registration order
    int next_id_ = 1;
    std::unordered_map<int, double> last_fired_at_;
};

// Emits resumed() after the machine comes back from sleep or hibernation:
// logind's PrepareForSleep(false) on the system bus. Without a bus it
// simply never emits.
class PowerEventWatcher : public QObject {
    Q_OBJECT
public:
    explicit PowerEventWatcher(QObject* parent = nullptr);
    // Listens on the given bus instead of the system bus.
    explicit PowerEventWatcher(const QDBusConnection& bus, QObject* parent = nullptr);

    // Whether the watcher is subscribed to the sleep notices.
    bool listening() const { return listening_; }

signals:
    void resumed();

private slots:
    void on_prepare_for_sleep(bool starting);

private:
    void on_resume();

    bool listening_ = false;
};

}  // namespace sorvane::platform
