#pragma once

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QLatin1StringView>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "account/desktop_auth.h"
#include "core/config.h"
#include "settings/settings_services.h"

class QAction;
class QApplication;

class QMenu;
class QSystemTrayIcon;
class QThread;
class QTimer;
class QWidget;

namespace sorvane::account {
class ProfileWindow;
}
namespace sorvane::extension {
class WebExtensionServer;
}
namespace sorvane::platform {
class HotkeyManager;
class PowerEventWatcher;
enum class HotkeyRefusal;
}  // namespace sorvane::platform
namespace sorvane::services {
class AnkiStatusWatcher;
}
namespace sorvane::capture {
class ClickLookupOverlay;
}
namespace sorvane::live_audio {
class LiveAudioSession;
class SubtitleOverlay;
}  // namespace sorvane::live_audio

namespace sorvane::app {

class HelpDialog;

// The tray icon picture: "あ" in white on a 64 x 64 blue square.
QIcon make_tray_icon();

// What every Settings dialog the shell opens gets of the layers above it:
// the live-audio engines, outputs and monitors, and the start-at-login entry.
settings::SettingsServices shell_settings_services();

// What the shell needs of one open lookup popup. The handle owns its
// window; destroying the handle disposes of the window (later, never from
// inside one of the window's own events).
class PopupHandle {
public:
    virtual ~PopupHandle() = default;
    virtual QWidget* window() = 0;
    virtual void set_anki_status(bool available) = 0;
    // Back on top while pinned and visible; nothing otherwise.
    virtual void reassert_topmost() = 0;
    virtual void refresh_theme() = 0;
    // Called once when the popup has closed, whatever closed it.
    virtual void on_closed(std::function<void()> callback) = 0;
};

// Builds one lookup popup for `text`, placed at `anchor_pos` (the cursor
// when none) and handing `screenshot` on for saved words. Throws when it
// can't.
using PopupFactory = std::function<std::unique_ptr<PopupHandle>(
    core::Config& cfg, const QString& text, const std::optional<QPoint>& anchor_pos,
    const std::optional<QPixmap>& screenshot, std::function<void()> on_settings_saved)>;

// Builds one window of a later subsystem with the shared settings.
// The program's own: a LookupPopup, not yet shown.
std::unique_ptr<PopupHandle> make_lookup_popup(core::Config& cfg, const QString& text,
                                               const std::optional<QPoint>& anchor_pos,
                                               const std::optional<QPixmap>& screenshot,
                                               std::function<void()> on_settings_saved);

using WindowFactory = std::function<QWidget*(core::Config& cfg)>;

// Builds the Settings dialog over the shared settings, without a parent and
// not yet shown; `on_saved` runs after a completed save.
using SettingsDialogFactory = std::function<QDialog*(core::Config& cfg, std::function<void()> on_saved)>;

// The parts the controller builds through replaceable factories. Every
// empty member takes the program's own part; tests give fakes.
struct TrayParts {
    // Seconds on a monotonic clock.
    std::function<double()> clock;
    // Shows one balloon titled "sorvane2" (the tray's own by default).
    std::function<void(const QString& text, int icon)> show_message;
    PopupFactory make_popup;
    std::function<std::unique_ptr<platform::HotkeyManager>()> make_hotkeys;
    // May give null: then no Anki availability is ever reported.
    std::function<services::AnkiStatusWatcher*()> make_anki_watcher;
    // Loads the language data (and the GUI thread's own handles once it is
    // done) so the first lookup finds it ready; null for none.
    std::function<QThread*()> make_warm_up;
    // Background model loads; null for none.
    std::function<QThread*()> make_manga_preload;
    std::function<bool()> paddle_installed;
    std::function<QThread*()> make_paddle_preload;
    // Drops the recognition models unused for that many seconds, and the
    // analyser's dictionary pages when it has been idle as long.
    std::function<void(double idle_after_seconds)> unload_idle_models;
    // Lets go of the analyser's mapped dictionary pages alone, once it has
    // been idle that long; they come back from the file cache.
    std::function<void(double idle_after_seconds)> release_idle_pages;
    // The same for the speech models.
    std::function<void(double idle_after_seconds)> unload_idle_speech_models;
    // Live audio: whether speech recognition is installed, its model warm-up
    // (null for none), and one session (throws AudioCaptureError when it
    // cannot start) with its caption window.
    std::function<bool()> live_audio_installed;
    std::function<QThread*(const QString& model_size, const QString& device)> make_live_audio_preload;
    std::function<live_audio::LiveAudioSession*(core::Config& cfg)> make_live_audio_session;
    std::function<live_audio::SubtitleOverlay*(core::Config& cfg)> make_subtitle_overlay;
    // The dashboard of the background profile checks.
    std::optional<QString> dashboard_url;
    // The ended-login box: true when "Log In" was chosen.
    std::function<bool()> ask_login_again;
    // The login dialog after that box: the new profile, or none.
    std::function<std::optional<account::Profile>(core::Config& cfg)> log_in;
    // The tool windows of later subsystems. An entry whose factory is empty
    // stays disabled.
    WindowFactory make_search_window;
    WindowFactory make_quick_translate_window;
    WindowFactory make_reading_assist_window;
    WindowFactory make_batch_translate_window;
    WindowFactory make_history_window;
    WindowFactory make_words_window;
    // The capture overlay, not yet shown; the program's own by default.
    std::function<capture::ClickLookupOverlay*(core::Config& cfg)> make_click_overlay;
    // Empty: the Settings entry stays disabled.
    SettingsDialogFactory make_settings_dialog;
    // The browser-extension server, not yet started; a new one per start.
    std::function<extension::WebExtensionServer*(core::Config& cfg)> make_web_extension_server;
};

// The capture overlay's own hotkeys, registered only while it is open.
inline constexpr QLatin1StringView CLICK_LOOKUP_ESCAPE_ACTION{"click_lookup_escape"};
inline constexpr QLatin1StringView OCR_SCAN_ACTION{"ocr_scan"};
inline constexpr QLatin1StringView OCR_CLEAR_ACTION{"ocr_clear"};

// Interval constants of the shell.
inline constexpr int CLIPBOARD_POLL_MS = 1000;
inline constexpr int MODEL_IDLE_CHECK_MS = 300000;
// A minute without lookups gives the analyser's dictionary pages back; the
// next lookup maps them in again in some tens of milliseconds.
inline constexpr int PAGE_RELEASE_CHECK_MS = 15000;
inline constexpr double PAGE_RELEASE_IDLE_SECONDS = 60.0;
inline constexpr int PLAN_REFRESH_MS = 1800000;
inline constexpr int OFFLINE_RETRY_MS = 120000;
inline constexpr int POPUP_ZORDER_MS = 400;
inline constexpr double SIGNAL_DEBOUNCE_SECONDS = 0.5;
inline constexpr int CLIPBOARD_READ_DELAY_MS = 150;
// How long quitting waits for a running profile check.
inline constexpr int PROFILE_REFRESH_QUIT_WAIT_MS = 3000;

// One row of the global hotkey table.
struct HotkeyRow {
    const char* action_id;
    QString core::Config::*field;
    const char* label;
};
extern const HotkeyRow HOTKEY_TABLE[9];

// One refused hotkey as the warning lists it, with the reason:
// "\"Ctrl+Alt+J\" for Open Dictionary (it may already be in use)".
QString hotkey_failure(const QString& sequence, const char* label, platform::HotkeyRefusal why);
// The one balloon that names every refused hotkey.
QString hotkey_failures_text(const QStringList& failures);

// The running program's composition root: owns the shared settings, the tray
// icon with its menu, the timers, the hotkeys, the watchers, the background
// model loads and every window and popup the shell opens. Created once,
// after the login step; the event loop runs while it lives.
class TrayController {
public:
    TrayController(QApplication* app, std::optional<account::Profile> profile = std::nullopt, TrayParts parts = {});
    ~TrayController();
    TrayController(const TrayController&) = delete;
    TrayController& operator=(const TrayController&) = delete;

    core::Config cfg;

    QSystemTrayIcon* tray() const { return tray_.get(); }
    QMenu* menu() const { return menu_.get(); }
    const std::optional<account::Profile>& profile() const { return profile_; }
    platform::HotkeyManager* hotkeys() const { return hotkeys_.get(); }
    QAction* auto_popup_action() const { return auto_popup_action_; }
    QAction* live_audio_action() const { return live_audio_action_; }
    QAction* live_mode_action() const { return live_mode_action_; }
    QAction* web_extension_action() const { return web_extension_action_; }
    extension::WebExtensionServer* web_extension_server() const { return web_extension_server_; }
    // The port the running server was started on or moved to.
    std::optional<int> web_extension_port() const { return web_extension_port_; }
    QTimer* poll_timer() const { return poll_timer_.get(); }
    QTimer* model_idle_timer() const { return model_idle_timer_.get(); }
    QTimer* plan_refresh_timer() const { return plan_refresh_timer_.get(); }
    QTimer* offline_retry_timer() const { return offline_retry_timer_.get(); }
    QTimer* popup_zorder_timer() const { return popup_zorder_timer_.get(); }
    QThread* manga_preload() const { return manga_preload_; }
    QThread* warm_up() const { return warm_up_; }
    QThread* paddle_preload() const { return paddle_preload_; }
    QThread* live_audio_preload() const { return live_audio_preload_; }
    live_audio::LiveAudioSession* live_audio_session() const { return live_audio_session_; }
    live_audio::SubtitleOverlay* subtitle_overlay() const;
    account::ProfileRefreshWorker* profile_refresh_worker() const { return profile_refresh_worker_; }
    HelpDialog* help_dialog() const { return help_dialog_; }
    capture::ClickLookupOverlay* click_overlay() const;
    // The Settings dialog opened from the tray or its hotkey, while it runs.
    QDialog* settings_dialog() const { return settings_dialog_; }
    account::ProfileWindow* profile_window() const { return profile_window_; }
    const QString& last_text() const { return last_text_; }
    bool anki_available() const { return anki_available_; }
    bool login_invalid_notified() const { return login_invalid_notified_; }
    // The open popups, oldest first.
    std::vector<PopupHandle*> popups() const;

    // Receivers of the controller's own connections, reachable so that the
    // tests can drive them without waiting for real time to pass.
    void on_clipboard_signal();
    void check_clipboard(bool force);
    void show_lookup_popup(const QString& text, const std::optional<QPoint>& anchor_pos = std::nullopt,
                           const std::optional<QPixmap>& screenshot = std::nullopt);
    void reassert_popup_zorder();
    void on_auto_popup_toggled(bool checked);
    void on_anki_status_changed(bool available);
    void register_hotkeys();
    // Why the action's hotkey text does not work here, as Help shows it
    // ("not available on this system"); empty when nothing is known against it.
    QString hotkey_note(const QString& action_id, const QString& sequence) const;
    void on_hotkey_triggered(const QString& action_id);
    void refresh_profile();
    void on_profile_refreshed(const account::Profile& profile);
    void on_login_invalid();
    void stop_profile_refresh_worker();
    void check_idle_models();
    void release_idle_pages();
    // The capture overlay: opens it, or closes the open one.
    void start_click_lookup();
    void on_live_mode_toggled(bool checked);
    void show_help();
    void show_profile();
    // Runs the Settings dialog modally; returns once it has closed.
    void show_settings();
    bool web_extension_should_run() const;
    void start_web_extension_server();
    void stop_web_extension_server();
    void on_web_extension_toggled(bool checked);
    void on_web_extension_failed(const QString& message);
    void on_web_extension_port_reassigned(int new_port);
    void on_web_extension_settings_changed_remotely();
    void on_system_resumed();
    void on_live_audio_toggled(bool checked);
    void start_live_audio();
    void stop_live_audio();
    void on_live_audio_error(const QString& message);
    void refresh_history_window();
    void apply_theme();
    static void focus_window(QWidget* window);

private:
    // The clipboard's text, trimmed and with unpaired surrogates replaced.
    static QString clipboard_text();
    void build_menu();
    void on_popup_closed(PopupHandle* popup);
    // What opening a tool window does besides show and focus.
    struct ToolWindowSteps {
        bool anki_status_on_creation;
        bool reload_on_show;
    };
    void show_tool_window(QPointer<QWidget>& field, const WindowFactory& factory, ToolWindowSteps steps);
    void register_click_lookup_escape();
    void register_ocr_scan_clear_hotkeys();
    // One balloon naming every refused hotkey, only when the refused set
    // differs from the one last reported (never before "Ready").
    void report_hotkey_failures();
    // The refused hotkeys when the set differs from the one last reported
    // and is not empty; marks it reported.
    QStringList take_new_hotkey_failures();
    void on_click_overlay_attachment_changed(bool attached);
    void on_click_overlay_closed();
    void apply_settings_side_effects();
    // A balloon with a QSystemTrayIcon::MessageIcon.
    void notify(const QString& text, int icon);
    void warn(const QString& text);
    void fill_default_parts();
    // Unchecks the action without running its handler again.
    void uncheck_live_audio_action();

    QApplication* app_;
    TrayParts parts_;
    std::optional<account::Profile> profile_;
    std::vector<std::shared_ptr<PopupHandle>> popups_;
    std::vector<std::shared_ptr<PopupHandle>> retired_popups_;  // closed, released on the next turn
    QPointer<QWidget> history_window_;
    QPointer<QWidget> words_window_;
    QPointer<QWidget> search_window_;
    QPointer<QWidget> quick_translate_window_;
    QPointer<QWidget> reading_assist_window_;
    QPointer<QWidget> batch_translate_window_;
    HelpDialog* help_dialog_ = nullptr;
    // The capture overlay while it is open; cleared by its closed signal.
    QPointer<capture::ClickLookupOverlay> click_overlay_;
    QPointer<QDialog> settings_dialog_;
    account::ProfileWindow* profile_window_ = nullptr;
    account::ProfileRefreshWorker* profile_refresh_worker_ = nullptr;
    std::unique_ptr<QTimer> offline_retry_timer_;
    bool login_invalid_notified_ = false;
    bool started_ = false;  // "Ready" has been shown
    // Refused hotkeys: the table's and the open overlay's own, and what the
    // last balloon said of each.
    QStringList table_hotkey_failures_;
    QStringList overlay_hotkey_failures_;
    QStringList reported_table_failures_;
    QStringList reported_overlay_failures_;
    // Why each refused action's key was refused, for Help.
    QHash<QString, platform::HotkeyRefusal> table_refusals_;
    QHash<QString, platform::HotkeyRefusal> overlay_refusals_;
    QString last_text_;
    double last_signal_at_ = 0.0;
    int pending_reads_ = 0;  // accepted change signals whose read is still due
    bool anki_available_ = false;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QAction* live_audio_action_ = nullptr;
    QAction* auto_popup_action_ = nullptr;
    QAction* live_mode_action_ = nullptr;
    QAction* web_extension_action_ = nullptr;
    std::unique_ptr<QTimer> poll_timer_;
    std::unique_ptr<QTimer> model_idle_timer_;
    std::unique_ptr<QTimer> page_release_timer_;
    std::unique_ptr<QTimer> plan_refresh_timer_;
    services::AnkiStatusWatcher* anki_watcher_ = nullptr;
    std::unique_ptr<platform::HotkeyManager> hotkeys_;
    std::unique_ptr<platform::PowerEventWatcher> power_watcher_;
    QThread* manga_preload_ = nullptr;
    QThread* warm_up_ = nullptr;
    QThread* paddle_preload_ = nullptr;
    QThread* live_audio_preload_ = nullptr;
    std::optional<std::pair<QString, QString>> live_audio_preload_key_;
    live_audio::LiveAudioSession* live_audio_session_ = nullptr;
    QPointer<live_audio::SubtitleOverlay> subtitle_overlay_;
    extension::WebExtensionServer* web_extension_server_ = nullptr;
    std::optional<int> web_extension_port_;
    std::unique_ptr<QTimer> popup_zorder_timer_;
    // Owns the receivers of the application's and the workers' signals, so
    // none reaches a controller that is gone.
    std::unique_ptr<QObject> context_;
};

}  // namespace sorvane::app
