// The global hotkey table and what each hotkey does.
#include <QAction>

#include "app/tray_controller.h"
#include "capture/click_overlay.h"
#include "platform/hotkeys.h"

namespace sorvane::app {

const HotkeyRow HOTKEY_TABLE[9] = {
    {"dictionary", &core::Config::hotkey_dictionary, "Open Dictionary"},
    {"quick_translate", &core::Config::hotkey_quick_translate, "Quick Translate"},
    {"reading_assist", &core::Config::hotkey_reading_assist, "Reading Assist"},
    {"history", &core::Config::hotkey_history, "Open History"},
    {"click_lookup", &core::Config::hotkey_click_lookup, "OCR Capture"},
    {"toggle_ocr_mode", &core::Config::hotkey_click_lookup_toggle_mode, "OCR Capture: Toggle Live/Frozen Mode"},
    {"live_audio", &core::Config::hotkey_live_audio, "Live Audio Translation"},
    {"toggle_auto_popup", &core::Config::hotkey_auto_popup_toggle, "Toggle Auto-popup on Copy"},
    {"settings", &core::Config::hotkey_settings, "Settings"},
};

QString hotkey_failure(const QString& sequence, const char* label) {
    return QStringLiteral("\"%1\" for %2").arg(sequence, QLatin1String(label));
}

QString hotkey_failures_text(const QStringList& failures) {
    if (failures.size() == 1)
        return QStringLiteral("Couldn't register hotkey %1 (it may already be in use).").arg(failures.front());
    return QStringLiteral("Couldn't register these hotkeys (they may already be in use):\n") +
           failures.join(u'\n');
}

void TrayController::register_hotkeys() {
    hotkeys_->unregister_all();
    QStringList failures;
    for (const HotkeyRow& row : HOTKEY_TABLE) {
        const QString sequence = cfg.*row.field;
        if (sequence.isEmpty()) continue;
        if (!hotkeys_->register_hotkey(QLatin1String(row.action_id), sequence))
            failures << hotkey_failure(sequence, row.label);
    }
    table_hotkey_failures_ = failures;
    if (click_overlay_) {
        if (!click_overlay_->is_attached()) {
            // A refusal here is not reported.
            hotkeys_->register_raw(QString(CLICK_LOOKUP_ESCAPE_ACTION), 0, platform::VK_ESCAPE);
        }
        register_ocr_scan_clear_hotkeys();
    }
    report_hotkey_failures();
}

void TrayController::report_hotkey_failures() {
    // Before "Ready" the start-up gathers them into one balloon after it.
    if (!started_) return;
    const bool overlay_keys = click_overlay_ && click_overlay_->freeze_mode() == capture::LIVE;
    const QStringList overlay = overlay_keys ? overlay_hotkey_failures_ : QStringList();
    const bool changed =
        table_hotkey_failures_ != reported_table_failures_ || overlay_hotkey_failures_ != reported_overlay_failures_;
    reported_table_failures_ = table_hotkey_failures_;
    reported_overlay_failures_ = overlay_hotkey_failures_;
    if (!changed) return;
    const QStringList failures = table_hotkey_failures_ + overlay;
    if (!failures.isEmpty()) warn(hotkey_failures_text(failures));
}

void TrayController::on_hotkey_triggered(const QString& action_id) {
    // A toggle goes through its tray action, so both move the same check
    // mark; an action of a subsystem this build lacks stays disabled.
    auto toggle = [](QAction* action) {
        if (action->isEnabled()) action->toggle();
    };
    if (action_id == QLatin1String("dictionary")) {
        show_tool_window(search_window_, parts_.make_search_window, {true, false});
    } else if (action_id == QLatin1String("quick_translate")) {
        show_tool_window(quick_translate_window_, parts_.make_quick_translate_window, {false, false});
    } else if (action_id == QLatin1String("reading_assist")) {
        show_tool_window(reading_assist_window_, parts_.make_reading_assist_window, {true, false});
    } else if (action_id == QLatin1String("history")) {
        show_tool_window(history_window_, parts_.make_history_window, {true, true});
    } else if (action_id == QLatin1String("click_lookup")) {
        start_click_lookup();
    } else if (action_id == QLatin1String("toggle_ocr_mode")) {
        toggle(live_mode_action_);
    } else if (action_id == QLatin1String("live_audio")) {
        toggle(live_audio_action_);
    } else if (action_id == QLatin1String("toggle_auto_popup")) {
        toggle(auto_popup_action_);
    } else if (action_id == QLatin1String("settings")) {
        show_settings();
    } else if (action_id == CLICK_LOOKUP_ESCAPE_ACTION) {
        // A late press after the overlay closed, or while it is attached,
        // does nothing. The key is held for the whole desktop, so the open
        // window picker would never see it: it closes the picker.
        if (!click_overlay_) return;
        if (click_overlay_->picking_window())
            click_overlay_->close_window_picker();
        else if (!click_overlay_->is_attached())
            click_overlay_->close();
    } else if (action_id == OCR_SCAN_ACTION) {
        if (click_overlay_) click_overlay_->trigger_scan();
    } else if (action_id == OCR_CLEAR_ACTION) {
        if (click_overlay_) click_overlay_->trigger_clear();
    }
}

}  // namespace sorvane::app
