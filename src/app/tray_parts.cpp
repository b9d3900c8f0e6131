// The program's own parts behind the controller's factories.
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <chrono>

#include "account/login_gate.h"
#include "app/startup.h"
#include "app/tray_controller.h"
#include "capture/click_overlay.h"
#include "core/guarded_thread.h"
#include "ui/message_box.h"
#include "core/paths.h"
#include "extension/web_extension_server.h"
#include "language/mecab_analyzer.h"
#include "language/warm_up.h"
#include "live_audio/asr.h"
#include "live_audio/audio_capture.h"
#include "live_audio/live_audio.h"
#include "live_audio/subtitle_overlay.h"
#include "live_audio/voice_history_panel.h"
#include "lookup/popup.h"
#include "manga/batch_translate_window.h"
#include "platform/hotkeys.h"
#include "platform/os.h"
#include "recognition/ocr.h"
#include "recognition/system_ocr.h"
#include "services/anki.h"
#include "settings/settings_dialog.h"
#include "stores/word_seen.h"
#include "tool_windows/history_window.h"
#include "tool_windows/reading_assist_window.h"
#include "tool_windows/search_window.h"
#include "tool_windows/quick_translate_window.h"
#include "tool_windows/words_window.h"

namespace sorvane::app {
namespace {

// Fills in the controller's replaceable parts: fill_default_parts assigns a default to each slot
// that is still empty, so a part set beforehand stays in place. The helpers before it build what
// needs more than a constructor call: the login question, the popup's handle, the warm-up thread,
// the voice history tab and the settings services. Those services are shared by the tray's
// Settings dialog and the one opened over a popup. Most defaults just create an object when the
// controller calls them, so filling the slots builds no window and starts no thread.
double steady_seconds() {
    using namespace std::chrono;
    // duration<double> keeps the fraction, so 1500 ms reads as 1.5. The clock is monotonic and its
    // origin is arbitrary, so a single reading means nothing; the clipboard debounce compares two,
    // and a change of the system time doesn't upset it.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool ask_login_again_box() {
    // exec runs an event loop in which the box could be destroyed; the QPointer turns null then,
    // and the lines after exec rely on that.
    QPointer<QMessageBox> box = ui::make_message_box(QMessageBox::Warning, QStringLiteral("sorvane2 \u2014 login ended"),
                                                       QStringLiteral("Your sorvane2 login has ended."),
                                                       QMessageBox::NoButton);
    box->setInformativeText(QStringLiteral(
        "This happens when you sign out of the desktop app from your account settings, or change your password. "
        "Log in again to keep your account features working. If you'd rather do it later, sorvane2 will ask when "
        "it next starts."));
    QPushButton* log_in = box->addButton(QStringLiteral("Log In"), QMessageBox::AcceptRole);
    box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
    box->setAttribute(Qt::WA_DeleteOnClose, false);  // the answer is read after exec
    box->exec();
    // Anything but a click on Log In counts as later: the other button, Escape, closing the box,
    // or the box being gone.
    const bool chosen = box && box->clickedButton() == log_in;
    delete box;
    return chosen;
}

// The lookup popup as the shell holds it. The popup only hides when it
// closes, so letting go of the handle deletes it (later, never from inside
// its own close handling).
class LookupPopupHandle final : public PopupHandle {
public:
    explicit LookupPopupHandle(lookup::LookupPopup* popup) : popup_(popup) {}
    ~LookupPopupHandle() override {
        // Empty when the popup was already destroyed by other means; there is nothing left to
        // delete then.
        if (popup_) popup_->deleteLater();
    }
    QWidget* window() override { return popup_; }
    void set_anki_status(bool available) override { popup_->set_anki_status(available); }
    void reassert_topmost() override { popup_->reassert_topmost(); }
    void refresh_theme() override { popup_->refresh_theme(); }
    void on_closed(std::function<void()> callback) override {
        // The popup is both sender and context, so the stored callback is released along with it.
        QObject::connect(popup_, &lookup::LookupPopup::closed, popup_,
                         [callback = std::move(callback)] { callback(); });
    }

private:
    QPointer<lookup::LookupPopup> popup_;
};

// Loads the language data and builds the word-seen log's index off the GUI
// thread, then has the GUI thread open its own handles on a later turn, then
// loads one system OCR engine.
class WarmUpWorker final : public core::GuardedThread {
protected:
    void work() override {
        language::warm_up();
        prepare_seen_log();
        // The application object lives in the GUI thread, so the lambda runs there, and work()
        // goes on to the OCR engine without waiting for it. It is posted after the index is
        // prepared, so the GUI thread's own prepare call needn't do the slow build unless that
        // failed. The lambda captures nothing and doesn't depend on this worker still existing.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                language::open_thread_handles();
                prepare_seen_log();
            },
            Qt::QueuedConnection);
        // The regular OCR engine is the system one: one engine of it loads
        // now, and goes again with the idle models when it is not used.
        try {
            recognition::preload_system_ocr();
        } catch (...) {
            // Missing engine or language data: the first scan reports it.
        }
    }

private:
    // Keeps its failure to itself: on the worker a throw would skip the queued call and the OCR
    // preload, and on the GUI thread it would leave through Qt's event delivery.
    static void prepare_seen_log() {
        try {
            stores::word_seen::prepare();
        } catch (...) {
            // The first card reports it.
        }
    }
};


// Runs the dialog over a lookup popup. The popup may be disposed of while
// the dialog runs, and takes its child along then.
void open_settings_over(core::Config& cfg, QWidget* parent, const std::function<void()>& on_saved) {
    QPointer<settings::SettingsDialog> dialog =
        new settings::SettingsDialog(cfg, parent, on_saved, shell_settings_services());
    dialog->exec();
    // If the parent has already taken the dialog along, the pointer is null and this does nothing;
    // a raw pointer would be deleted twice.
    delete dialog.data();
}

// The voice history panel lives beside the tool windows, so the History
// window hosts it through what it can call.
tool_windows::HistoryTab make_voice_history_tab(core::Config& cfg) {
    // The callbacks capture the bare pointer, so they must not be called once the panel is
    // destroyed.
    auto* panel = new live_audio::VoiceHistoryPanel(cfg);
    return {panel,
            [panel] { panel->reload(); },
            [panel] { panel->show_search(); },
            [panel] { panel->refresh_theme(); },
            [panel](bool available) { panel->set_anki_status(available); }};
}

}  // namespace

// Returns a fresh set by value. Its entries are plain functions and lambdas without captures, so a
// dialog may keep it longer than its caller lives.
settings::SettingsServices shell_settings_services() {
    settings::SettingsServices services;
    services.startup_enabled = startup::is_enabled;
    services.set_startup_enabled = startup::set_enabled;
    services.live_audio_installed = live_audio::is_installed;
    services.gpu_installed = live_audio::is_gpu_installed;
    // The worker's flag chooses what is installed: false here for live audio, true below for the
    // GPU part.
    services.make_live_audio_install_worker = []() -> core::InstallWorker* {
        return new live_audio::LiveAudioInstallWorker(false);
    };
    services.make_gpu_install_worker = []() -> core::InstallWorker* {
        return new live_audio::LiveAudioInstallWorker(true);
    };
    services.make_live_audio_preload = [](const QString& size, const QString& device) -> QThread* {
        return new live_audio::LiveAudioPreloadWorker(size, device);
    };
    // Devices and screens are listed when the dialog asks, not when the services are built. Both
    // are converted to simple names and entries, so the dialog needs none of the live audio types.
    services.loopback_device_names = [] {
        QStringList names;
        for (const live_audio::LoopbackDevice& device : live_audio::list_loopback_devices()) names << device.name;
        return names;
    };
    services.screens = [] {
        QList<settings::ScreenEntry> screens;
        for (const live_audio::ScreenChoice& s : live_audio::list_screens()) screens.append({s.name, s.label});
        return screens;
    };
    services.model_sizes = live_audio::MODEL_SIZES;
    return services;
}

std::unique_ptr<PopupHandle> make_lookup_popup(core::Config& cfg, const QString& text,
                                               const std::optional<QPoint>& anchor_pos,
                                               const std::optional<QPixmap>& screenshot,
                                               std::function<void()> on_settings_saved) {
    // The popup gets no parent, so its deletion rests with the handle returned below.
    auto* popup = new lookup::LookupPopup(cfg, text, nullptr, std::move(on_settings_saved), anchor_pos, screenshot);
    // cfg is captured by reference and must outlive the popup.
    popup->set_settings_opener([&cfg](QWidget* parent, const std::function<void()>& on_saved) {
        open_settings_over(cfg, parent, on_saved);
    });
    return std::make_unique<LookupPopupHandle>(popup);
}

// Has to run before the controller uses a part, since calling an empty std::function throws.
// Running it again changes nothing, as the slots are filled by then.
void TrayController::fill_default_parts() {
    if (!parts_.clock) parts_.clock = steady_seconds;
    if (!parts_.make_popup) parts_.make_popup = make_lookup_popup;
    if (!parts_.make_hotkeys) parts_.make_hotkeys = [] { return std::make_unique<platform::HotkeyManager>(); };
    if (!parts_.make_anki_watcher) parts_.make_anki_watcher = [] { return new services::AnkiStatusWatcher(); };
    if (!parts_.make_warm_up) parts_.make_warm_up = []() -> QThread* { return new WarmUpWorker(); };
    if (!parts_.make_manga_preload)
        parts_.make_manga_preload = []() -> QThread* { return new recognition::MangaOcrPreloadWorker(); };
    if (!parts_.paddle_installed) parts_.paddle_installed = recognition::is_paddle_installed;
    if (!parts_.make_paddle_preload)
        parts_.make_paddle_preload = []() -> QThread* { return new recognition::PaddleOcrPreloadWorker(); };
    // Both calls get the same idle limit. The analyser's answer is ignored here, while
    // release_idle_pages uses it to decide about the dictionary.
    if (!parts_.unload_idle_models)
        parts_.unload_idle_models = [](double idle_after_seconds) {
            recognition::unload_idle(idle_after_seconds);
            language::release_idle_analyser_pages(idle_after_seconds);
        };
    // Two independent steps. The dictionary handle is closed when the analyser reports that it let
    // its pages go; free heap is returned when a system engine is bound and reports the same. The
    // handle is per thread, so this must run on the thread that does the lookups.
    if (!parts_.release_idle_pages)
        parts_.release_idle_pages = [](double idle_after_seconds) {
            // The word dictionary's pages go with the analyser's: the lookups
            // mapped them in through this thread's handle.
            if (language::release_idle_analyser_pages(idle_after_seconds)) language::dictionary().close_handle();
            // The OCR engine the warm-up loaded goes after the same idle
            // time (its data is most of the idle heap); the next scan loads
            // it again.
            if (const auto engine = recognition::bound_system_ocr(); engine && engine->release_idle(idle_after_seconds))
                platform::os::return_free_heap();
        };
    if (!parts_.unload_idle_speech_models) parts_.unload_idle_speech_models = live_audio::unload_idle;
    if (!parts_.live_audio_installed) parts_.live_audio_installed = live_audio::is_installed;
    if (!parts_.make_live_audio_preload)
        parts_.make_live_audio_preload = [](const QString& size, const QString& device) -> QThread* {
            return new live_audio::LiveAudioPreloadWorker(size, device);
        };
    if (!parts_.make_live_audio_session)
        parts_.make_live_audio_session = [](core::Config& cfg) { return new live_audio::LiveAudioSession(cfg); };
    if (!parts_.make_subtitle_overlay)
        parts_.make_subtitle_overlay = [](core::Config& cfg) { return new live_audio::SubtitleOverlay(cfg); };
    if (!parts_.make_quick_translate_window) {
        parts_.make_quick_translate_window = [](core::Config& cfg) -> QWidget* {
            return new tool_windows::QuickTranslateWindow(cfg);
        };
    }
    // Must come before the log_in default below, which dereferences this value.
    if (!parts_.dashboard_url) parts_.dashboard_url = core::default_dashboard_url();
    if (!parts_.make_search_window)
        parts_.make_search_window = [](core::Config& cfg) -> QWidget* { return new tool_windows::SearchWindow(cfg); };
    if (!parts_.make_reading_assist_window)
        parts_.make_reading_assist_window = [](core::Config& cfg) -> QWidget* {
            return new tool_windows::ReadingAssistWindow(cfg);
        };
    if (!parts_.make_click_overlay)
        parts_.make_click_overlay = [](core::Config& cfg) { return new capture::ClickLookupOverlay(cfg); };
    if (!parts_.make_settings_dialog) {
        parts_.make_settings_dialog = [](core::Config& cfg, std::function<void()> on_saved) -> QDialog* {
            // Has no parent, unlike the dialog opened over a popup, so it isn't destroyed along
            // with another window.
            return new settings::SettingsDialog(cfg, nullptr, std::move(on_saved), shell_settings_services());
        };
    }
    if (!parts_.make_batch_translate_window) {
        // Built once by the opening table, so each click reaches one popup.
        parts_.make_batch_translate_window = [this](core::Config& cfg) -> QWidget* {
            auto* window = new manga::BatchTranslateWindow(cfg);
            // context_ is read when the window is made, not when this slot is filled. As the
            // receiver it also ends the connection when it is destroyed, which protects the
            // captured controller pointer.
            QObject::connect(window, &manga::BatchTranslateWindow::word_selected, context_.get(),
                             [this](const QString& text, const QPoint& pos, const std::optional<QPixmap>& shot) {
                                 show_lookup_popup(text, pos, shot);
                             });
            return window;
        };
    }
    if (!parts_.make_history_window) {
        parts_.make_history_window = [](core::Config& cfg) -> QWidget* {
            // Passes the function, not a finished tab, so the panel isn't built until the window
            // calls it.
            return new tool_windows::HistoryWindow(cfg, nullptr, make_voice_history_tab);
        };
    }
    if (!parts_.make_words_window)
        parts_.make_words_window = [](core::Config& cfg) -> QWidget* { return new tool_windows::WordsWindow(cfg); };
    if (!parts_.make_web_extension_server)
        parts_.make_web_extension_server = [](core::Config& cfg) { return new extension::WebExtensionServer(cfg); };
    if (!parts_.ask_login_again) parts_.ask_login_again = ask_login_again_box;
    if (!parts_.log_in) {
        // The address is copied when this default is made, so a later change to dashboard_url
        // doesn't reach the dialog, whereas refresh_profile reads the part at each check.
        parts_.log_in = [url = *parts_.dashboard_url](core::Config& cfg) -> std::optional<account::Profile> {
            account::LoginGateDialog dialog(cfg, nullptr, false,
                                            QStringLiteral("Log in to your sorvane2 account to continue."));
            dialog.set_dashboard_url(url);
            // A dialog left without logging in gives no profile, and on_login_invalid then skips
            // on_profile_refreshed. Its notified flag stays set, so further rejections don't ask
            // again until a profile check succeeds.
            if (dialog.exec() != QDialog::Accepted) return std::nullopt;
            return dialog.profile;
        };
    }
}

}  // namespace sorvane::app
