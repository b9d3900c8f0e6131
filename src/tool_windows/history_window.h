#pragma once

#include <QStringList>
#include <functional>

#include "tool_windows/tool_dialog.h"
#include "ui/shell_window.h"

class QShortcut;
class QTabWidget;

namespace sorvane::tool_windows {

class StatsPanel;
class TranslationHistoryPanel;

// A tab that the History window hosts without knowing its class (the voice
// history belongs to a layer beside this one): its widget and what the
// window passes on to it. Empty calls are skipped.
struct HistoryTab {
    QWidget* widget = nullptr;
    std::function<void()> reload;
    std::function<void()> show_search;
    std::function<void()> refresh_theme;
    std::function<void(bool available)> set_anki_status;
};
using HistoryTabFactory = std::function<HistoryTab(core::Config& cfg)>;

// The keys of the tabs as Config::history_window_tab stores them.
inline const QString HISTORY_TRANSLATION_TAB = QStringLiteral("translation");
inline const QString HISTORY_VOICE_TAB = QStringLiteral("voice");
inline const QString HISTORY_STATS_TAB = QStringLiteral("stats");

// What the system has stored, in tabs: the translation history, the voice
// history (when a maker of it is given) and the usage figures. It remembers
// its last tab and its size; Find opens the search row of the visible tab.
class HistoryWindow : public ToolDialog, public ui::ShellWindow {
    Q_OBJECT
public:
    explicit HistoryWindow(core::Config& cfg, QWidget* parent = nullptr, const HistoryTabFactory& make_voice_tab = {});

    QTabWidget* tabs() const { return tabs_; }
    TranslationHistoryPanel* translation_panel() const { return translation_panel_; }
    StatsPanel* stats_panel() const { return stats_panel_; }
    QShortcut* find_shortcut() const { return find_shortcut_; }
    // The key of each tab, in tab order.
    const QStringList& tab_keys() const { return tab_keys_; }

public slots:
    // Re-reads every tab, the hidden ones too.
    void reload() override;
    void set_anki_status(bool available) override;
    void refresh_theme() override;

private:
    void on_tab_changed(int index);
    void on_find_shortcut();

    QTabWidget* tabs_ = nullptr;
    TranslationHistoryPanel* translation_panel_ = nullptr;
    HistoryTab voice_;
    StatsPanel* stats_panel_ = nullptr;
    QShortcut* find_shortcut_ = nullptr;
    QStringList tab_keys_;
};

}  // namespace sorvane::tool_windows
