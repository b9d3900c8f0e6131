#pragma once

// The Dictionary window: a search box over the word breakdown, and a
// Radicals tab that finds kanji by their components.
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "lookup/breakdown_widget.h"
#include "ui/shell_window.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QShowEvent;
class QTabWidget;
class QTimer;

namespace sorvane::core {
struct Config;
}

namespace sorvane::tool_windows {

inline constexpr int LIVE_SEARCH_DELAY_MS = 450;
inline constexpr int RADICAL_GRID_COLUMNS = 10;

// The radical index the Radicals tab reads; `installed()` is the dictionary's.
struct RadicalIndex {
    std::function<QStringList()> list_radicals;
    std::function<QStringList(const QStringList& radicals)> search_by_radicals;
    // Why there are no radicals at all, when the data cannot be used; may be empty.
    std::function<QString()> problem = {};

    static RadicalIndex installed();
};

// A grid of radical toggles over the list of kanji holding every radical
// switched on. A clicked kanji goes to the owner's callback.
class RadicalSearchTab : public QWidget {
    Q_OBJECT
public:
    explicit RadicalSearchTab(std::function<void(const QString&)> on_kanji_activated, QWidget* parent = nullptr,
                              RadicalIndex index = RadicalIndex::installed());

    QLabel* selection_label() const { return selection_label_; }
    QListWidget* results() const { return results_; }
    QPushButton* button(const QString& radical) const { return buttons_.value(radical); }
    QPushButton* clear_button() const { return clear_button_; }

private:
    void on_radical_toggled(const QString& radical, bool checked);
    void clear_selection();
    void refresh_results();

    std::function<void(const QString&)> on_kanji_activated_;
    RadicalIndex index_;
    QSet<QString> selected_;
    QMap<QString, QPushButton*> buttons_;
    QLabel* selection_label_ = nullptr;
    QPushButton* clear_button_ = nullptr;
    QListWidget* results_ = nullptr;
};

class SearchWindow : public QWidget, public ui::ShellWindow {
    Q_OBJECT
public:
    explicit SearchWindow(core::Config& cfg, QWidget* parent = nullptr,
                          const lookup::PanelServices& services = lookup::PanelServices::installed(),
                          RadicalIndex radicals = RadicalIndex::installed());

    // Puts `text` in the box as it is and looks it up at once.
    void search(const QString& text);

    QLineEdit* input() const { return input_; }
    QPushButton* search_button() const { return search_button_; }
    QTimer* live_search_timer() const { return live_search_timer_; }
    QTabWidget* tabs() const { return tabs_; }
    RadicalSearchTab* radicals_tab() const { return radicals_tab_; }
    lookup::ResultPanel* panel() const { return panel_; }

public slots:
    void set_anki_status(bool available) override;
    // The panel bakes colours into its cards; a theme switch reaches them here.
    void refresh_theme() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void on_text_changed(const QString& text);
    void run_search();
    void on_tab_changed(int index);
    void on_radical_kanji_activated(const QString& kanji);

    core::Config& cfg_;
    QLineEdit* input_ = nullptr;
    QPushButton* search_button_ = nullptr;
    QTimer* live_search_timer_ = nullptr;
    lookup::ResultPanel* panel_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    RadicalSearchTab* radicals_tab_ = nullptr;
};

}  // namespace sorvane::tool_windows
