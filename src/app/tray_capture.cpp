// The capture overlay's control: opening and closing it, its own hotkeys,
// its picked words and the capture mode chosen in the tray.
#include <QAction>
#include <QSystemTrayIcon>
#include <cstdio>

#include "app/tray_controller.h"
#include "capture/click_overlay.h"
#include "core/errorlog.h"
#include "platform/hotkeys.h"

namespace sorvane::app {

capture::ClickLookupOverlay* TrayController::click_overlay() const { return click_overlay_.data(); }

void TrayController::start_click_lookup() {
    // No overlay opens over the tray's Settings dialog: it comes to the front.
    if (settings_dialog_) {
        focus_window(settings_dialog_);
        return;
    }
    if (click_overlay_) {
        // The toggle counts as the user's own cancel.
        click_overlay_->request_close();
        return;
    }
    if (!parts_.make_click_overlay) return;
    capture::ClickLookupOverlay* overlay = nullptr;
    try {
        overlay = parts_.make_click_overlay(cfg);
    } catch (...) {
        // An error must not unwind through Qt's event delivery.
        core::report_uncaught(std::current_exception(), core::gui_thread_context());
        return;
    }
    if (!overlay) return;
    QObject::connect(overlay, &capture::ClickLookupOverlay::word_selected, context_.get(),
                     [this](const QString& text, const QPoint& anchor, const std::optional<QPixmap>& screenshot) {
                         show_lookup_popup(text, anchor, screenshot);
                     });
    QObject::connect(overlay, &capture::ClickLookupOverlay::closed, context_.get(),
                     [this] { on_click_overlay_closed(); });
    QObject::connect(overlay, &capture::ClickLookupOverlay::attachment_changed, context_.get(),
                     [this](bool attached) { on_click_overlay_attachment_changed(attached); });
    click_overlay_ = overlay;
    overlay->show();
    if (!overlay->is_attached()) register_click_lookup_escape();
    register_ocr_scan_clear_hotkeys();
    report_hotkey_failures();
    // Without a compositing manager the overlay could not show the screen
    // through itself and opened on a screenshot instead.
    if (cfg.click_lookup_freeze_mode == capture::LIVE && overlay->freeze_mode() == capture::FROZEN) {
        notify(QStringLiteral("Live mode needs a compositing window manager; OCR Capture opened a frozen "
                              "screenshot instead."),
               QSystemTrayIcon::Information);
    }
}

void TrayController::register_click_lookup_escape() {
    if (!hotkeys_->register_raw(QString(CLICK_LOOKUP_ESCAPE_ACTION), 0, platform::VK_ESCAPE)) {
        std::fputs("sorvane2: couldn't register the Click Lookup Escape-to-close hotkey.\n", stderr);
        std::fflush(stderr);
    }
}

void TrayController::register_ocr_scan_clear_hotkeys() {
    if (!click_overlay_ || click_overlay_->freeze_mode() != capture::LIVE) return;
    struct Row {
        QLatin1StringView action_id;
        const QString& sequence;
        const char* label;
    };
    QStringList failures;
    overlay_refusals_.clear();
    for (const Row& row : {Row{OCR_SCAN_ACTION, cfg.hotkey_ocr_scan, "Scan/Detect Menu"},
                           Row{OCR_CLEAR_ACTION, cfg.hotkey_ocr_clear, "Clear Detected Boxes"}}) {
        if (row.sequence.isEmpty()) continue;
        if (!hotkeys_->register_hotkey(QString(row.action_id), row.sequence)) {
            const platform::HotkeyRefusal why = hotkeys_->refusal(row.sequence);
            overlay_refusals_.insert(QString(row.action_id), why);
            failures << hotkey_failure(row.sequence, row.label, why);
        }
    }
    // Kept after the overlay closes, so reopening it with the same refused
    // keys says nothing new.
    overlay_hotkey_failures_ = failures;
}

void TrayController::on_click_overlay_attachment_changed(bool attached) {
    if (attached) {
        // A global Escape would take every Escape press from the game below.
        hotkeys_->unregister(QString(CLICK_LOOKUP_ESCAPE_ACTION));
    } else if (click_overlay_) {
        register_click_lookup_escape();
    }
}

void TrayController::on_click_overlay_closed() {
    for (QLatin1StringView id : {CLICK_LOOKUP_ESCAPE_ACTION, OCR_SCAN_ACTION, OCR_CLEAR_ACTION})
        hotkeys_->unregister(QString(id));
    click_overlay_ = nullptr;
}

void TrayController::on_live_mode_toggled(bool checked) {
    // An open overlay keeps the mode it was built with.
    cfg.click_lookup_freeze_mode = checked ? QString(capture::LIVE) : QString(capture::FROZEN);
    cfg.save();
}

}  // namespace sorvane::app
