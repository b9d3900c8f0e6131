#pragma once

#include <QDialog>
#include <QList>
#include <functional>
#include <optional>

#include "core/json.h"
#include "settings/settings_services.h"
#include "ui/shell_window.h"

class QPushButton;
class QTabWidget;

namespace sorvane::core {
struct Config;
}

namespace sorvane::settings {

class AnkiTab;
class DashboardTab;
class ClickLookupTab;
class GeneralTab;
class HotkeysTab;
class InstallCard;
class LiveAudioTab;
class TranslationTab;
class WebExtensionTab;

// The tab titles, in the order the dialog shows them.
inline constexpr const char* TAB_TITLES[] = {"General",         "OCR Capture", "Live Audio", "Translation",
                                             "Web Extension",   "Batch Translate", "Hotkeys", "Anki"};

// The modal window in which the user edits the whole settings record. A new
// one is made for every opening and never shown again once closed. Its tabs
// only build controls; nothing changes the record before Save.
class SettingsDialog : public QDialog, public ui::ShellWindow {
    Q_OBJECT
public:
    // `on_saved` runs after a successful save. Empty members of `services`
    // take this layer's own.
    explicit SettingsDialog(core::Config& cfg, QWidget* parent = nullptr, std::function<void()> on_saved = {},
                            SettingsServices services = {});
    ~SettingsDialog() override;

    QTabWidget* tabs() const { return tabs_; }
    QPushButton* cancel_button() const { return cancel_btn_; }
    QPushButton* save_button() const { return save_btn_; }
    GeneralTab* general_tab() const { return general_tab_; }
    ClickLookupTab* click_lookup_tab() const { return click_lookup_tab_; }
    LiveAudioTab* live_audio_tab() const { return live_audio_tab_; }
    TranslationTab* translation_tab() const { return translation_tab_; }
    WebExtensionTab* web_extension_tab() const { return web_extension_tab_; }
    DashboardTab* dashboard_tab() const { return dashboard_tab_; }
    HotkeysTab* hotkeys_tab() const { return hotkeys_tab_; }
    AnkiTab* anki_tab() const { return anki_tab_; }
    // Set once the first deck list, and the first field list, have settled.
    bool decks_ready() const { return decks_ready_; }
    bool fields_ready() const { return fields_ready_; }

    // The optional-engine cards that exist, in the order Paddle OCR, speech
    // recognition, GPU acceleration, offline translation.
    QList<InstallCard*> install_cards() const;

    // What every control would store, keyed by settings field (plus
    // "start_on_startup"); read fresh on every call, changes nothing.
    core::Json collect_values() const;
    // Whether the unsaved-changes baseline has been taken.
    bool has_baseline() const { return original_values_.has_value(); }
    // False until the baseline exists; then whether anything differs from it.
    bool has_unsaved_changes() const;

public slots:
    // Redraws what the style sheet cannot reach: status dots and the labels
    // with colours of their own.
    void refresh_theme() override;
    // The shell's report of Anki's availability; changes the status row only.
    void set_anki_status(bool available) override;
    // Cancel, Escape and the close button: running workers are let go, the
    // edits dropped.
    void reject() override;
    // The Save button: checks, commits, writes and closes as accepted; a
    // save asked for while one runs does nothing.
    void save();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* build_general_tab(QWidget* parent);
    QWidget* build_click_lookup_tab(QWidget* parent);
    QWidget* build_live_audio_tab(QWidget* parent);
    QWidget* build_translation_tab(QWidget* parent);
    QWidget* build_web_extension_tab(QWidget* parent);
    QWidget* build_dashboard_tab(QWidget* parent);
    QWidget* build_hotkeys_tab(QWidget* parent);
    QWidget* build_anki_tab(QWidget* parent);
    // Cuts every running worker off the dialog and parks it until it
    // finishes: the install cards', then the Anki fetches.
    void detach_workers();
    // Takes the unsaved-changes baseline once both first fetches settled.
    void maybe_capture_baseline();
    // "Discard changes?"; true only for Yes.
    bool confirm_discard();
    // `written` turns true once config.json holds the new values.
    void save_impl(bool& written);
    // Assigns the snapshot's fields to the shared settings in commit order.
    void commit(const core::Json& values);

    core::Config& cfg_;
    std::function<void()> on_saved_;
    SettingsServices services_;
    bool decks_ready_ = false;
    bool fields_ready_ = false;
    bool saving_ = false;
    // Whether the start-at-login state could be read when the box was set.
    bool startup_state_known_ = true;
    // The controls as they stood when built, and once the Anki lists settled.
    core::Json opened_values_;
    std::optional<core::Json> original_values_;

    QTabWidget* tabs_ = nullptr;
    QPushButton* cancel_btn_ = nullptr;
    QPushButton* save_btn_ = nullptr;

    GeneralTab* general_tab_ = nullptr;
    ClickLookupTab* click_lookup_tab_ = nullptr;
    LiveAudioTab* live_audio_tab_ = nullptr;
    TranslationTab* translation_tab_ = nullptr;
    WebExtensionTab* web_extension_tab_ = nullptr;
    DashboardTab* dashboard_tab_ = nullptr;
    HotkeysTab* hotkeys_tab_ = nullptr;
    AnkiTab* anki_tab_ = nullptr;
    InstallCard* paddle_card_ = nullptr;
    InstallCard* live_audio_card_ = nullptr;
    InstallCard* live_audio_gpu_card_ = nullptr;
    InstallCard* offline_card_ = nullptr;
};

}  // namespace sorvane::settings
