#pragma once

#include <QSize>
#include <vector>

#include "stores/words.h"
#include "tool_windows/tool_dialog.h"
#include "ui/shell_window.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace sorvane::tool_windows {

// The box a saved word's screenshot is scaled into, kept in proportion.
inline constexpr QSize WORDS_THUMB_SIZE{420, 260};

// The saved words, newest first, with the selected word's details and its
// screenshot. Words are removed here, never added or edited. GUI thread only.
class WordsWindow : public ToolDialog, public ui::ShellWindow {
    Q_OBJECT
public:
    explicit WordsWindow(core::Config& cfg, QWidget* parent = nullptr);

    QListWidget* list() const { return list_; }
    QLabel* word_label() const { return word_label_; }
    QLabel* reading_label() const { return reading_label_; }
    QLabel* pos_label() const { return pos_label_; }
    QLabel* seen_label() const { return seen_label_; }
    QLabel* meaning_label() const { return meaning_label_; }
    QLabel* screenshot_label() const { return screenshot_label_; }
    QLabel* sentence_label() const { return sentence_label_; }
    QLabel* timestamp_label() const { return timestamp_label_; }
    QLabel* found_in_label() const { return found_in_label_; }
    QPushButton* delete_button() const { return delete_btn_; }
    QPushButton* refresh_button() const { return refresh_btn_; }
    QPushButton* clear_button() const { return clear_btn_; }
    const std::vector<stores::words::WordEntry>& entries() const { return entries_; }

public slots:
    // Re-reads the 500 newest words and selects the newest. A failing store
    // leaves the list as it was and passes the error on.
    void reload() override;
    void refresh_theme() override;

private:
    void on_row_changed(int row);
    void clear_detail();
    void delete_current();
    void clear_all();

    QListWidget* list_ = nullptr;
    QLabel* word_label_ = nullptr;
    QLabel* reading_label_ = nullptr;
    QLabel* pos_label_ = nullptr;
    QLabel* seen_label_ = nullptr;
    QLabel* meaning_label_ = nullptr;
    QLabel* screenshot_label_ = nullptr;
    QLabel* sentence_label_ = nullptr;
    QLabel* timestamp_label_ = nullptr;
    QLabel* found_in_label_ = nullptr;
    QPushButton* delete_btn_ = nullptr;
    QPushButton* refresh_btn_ = nullptr;
    QPushButton* clear_btn_ = nullptr;
    std::vector<stores::words::WordEntry> entries_;
};

}  // namespace sorvane::tool_windows
