// The clipboard watch, the lookup popups and the Anki availability they show.
#include <QApplication>
#include <QClipboard>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "app/tray_controller.h"
#include "capture/click_overlay.h"
#include "ui/clipboard.h"
#include "ui/shell_window.h"
#include "core/errorlog.h"
#include "core/unicode_text.h"
#include "language/jputil.h"

namespace sorvane::app {

std::vector<PopupHandle*> TrayController::popups() const {
    std::vector<PopupHandle*> out;
    for (const auto& p : popups_) out.push_back(p.get());
    return out;
}

void TrayController::on_clipboard_signal() {
    const double now = parts_.clock();
    // The half second counts from the last accepted signal.
    if (now - last_signal_at_ < SIGNAL_DEBOUNCE_SECONDS) return;
    last_signal_at_ = now;
    ++pending_reads_;
    QTimer::singleShot(CLIPBOARD_READ_DELAY_MS, context_.get(), [this] {
        --pending_reads_;
        check_clipboard(true);
    });
}

QString TrayController::clipboard_text() {
    return core::replace_lone_surrogates(QGuiApplication::clipboard()->text()).trimmed();
}

void TrayController::check_clipboard(bool force) {
    // A poll between a change signal and its read would open a second popup
    // for the one copy: the read is due anyway.
    if (!force && pending_reads_ > 0) return;
    const QString text = clipboard_text();
    if (text.isEmpty()) return;
    // A change signal opens a popup even for the same text again; the poll
    // looks only at new text.
    if (!force && text == last_text_) return;
    // Refused text is seen too, so the poll leaves it alone.
    last_text_ = text;
    // A copy made here (a reading's "Copy", a selected label) is no request.
    if (ui::clipboard_is_own()) return;
    if (!language::contains_japanese(text) || !cfg.auto_popup_enabled) return;
    if (const int length = language::code_point_length(text); length > language::MAX_LOOKUP_LEN) {
        // A copy that seems to do nothing says why.
        notify(QStringLiteral("Copied text is too long to look up (%1 characters; the limit is %2). "
                              "Copy a shorter part, or paste it into Reading Assist.")
                   .arg(length)
                   .arg(language::MAX_LOOKUP_LEN),
               QSystemTrayIcon::Information);
        return;
    }
    // The change signal of a copy the poll has just read may still be on its
    // way: the read counts as that signal, so the copy opens one popup.
    if (!force) last_signal_at_ = parts_.clock();
    if (cfg.deepl_api_key.isEmpty())
        warn(QStringLiteral("Copied Japanese text, but no DeepL API key is set. Add one in Settings."));
    show_lookup_popup(text);
}

void TrayController::show_lookup_popup(const QString& text, const std::optional<QPoint>& anchor_pos,
                                       const std::optional<QPixmap>& screenshot) {
    std::shared_ptr<PopupHandle> popup;
    try {
        popup = parts_.make_popup(cfg, text, anchor_pos, screenshot, [this] { apply_settings_side_effects(); });
        if (!popup) return;
        popup->set_anki_status(anki_available_);
        PopupHandle* raw = popup.get();
        popup->on_closed([this, raw] { on_popup_closed(raw); });
        popups_.push_back(popup);
        popup->window()->show();
        focus_window(popup->window());
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Showing a lookup popup failed:\n%s: %s\n", qUtf8Printable(core::error_type_name(e)),
                         e.what());
        } catch (...) {
            std::fprintf(stderr, "Showing a lookup popup failed: unknown error\n");
        }
        std::fflush(stderr);
        // A popup that never came up would otherwise stay listed for good.
        if (popup) on_popup_closed(popup.get());
        notify(QStringLiteral("Something went wrong showing the popup \u2014 see the log."), QSystemTrayIcon::Critical);
    }
}

void TrayController::on_popup_closed(PopupHandle* popup) {
    for (auto it = popups_.begin(); it != popups_.end(); ++it) {
        if (it->get() != popup) continue;
        // Released on a later turn, since this may run inside the popup's own
        // close handling. The handle stays with the controller until then:
        // a posted call that owned it could be destroyed with the
        // application's leftover events, where disposing of the window
        // would wait for ever on the event queue's own lock.
        retired_popups_.push_back(std::move(*it));
        popups_.erase(it);
        QTimer::singleShot(0, context_.get(), [this] { retired_popups_.clear(); });
        return;
    }
}

void TrayController::reassert_popup_zorder() {
    // Only the capture overlay competes with the popups for the top.
    if (!click_overlay_ || popups_.empty()) return;
    for (const auto& popup : popups_) popup->reassert_topmost();
}

void TrayController::on_auto_popup_toggled(bool checked) {
    cfg.auto_popup_enabled = checked;
    cfg.save();
}

void TrayController::on_anki_status_changed(bool available) {
    anki_available_ = available;
    for (const auto& popup : popups_) popup->set_anki_status(available);
    // Last, the Settings dialog this shell opened; one opened from a popup
    // hears nothing.
    for (QWidget* window : {search_window_.data(), history_window_.data(), reading_assist_window_.data(),
                            static_cast<QWidget*>(settings_dialog_.data())}) {
        if (ui::ShellWindow* hooks = ui::shell_window(window)) hooks->set_anki_status(available);
    }
}

}  // namespace sorvane::app
