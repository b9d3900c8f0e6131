#pragma once

// The Reading Assist window: a passage box, a flowing row of its words with
// their romaji, and the passage's breakdown below.
#include <QString>
#include <QWidget>
#include <functional>

#include "language/tokenizer.h"
#include "lookup/breakdown_widget.h"
#include "ui/shell_window.h"

class QCloseEvent;
class QLabel;
class QPlainTextEdit;
class QResizeEvent;
class QScrollArea;
class QShowEvent;
class QTimer;

namespace sorvane::core {
struct Config;
}
namespace sorvane::ui {
class FlowLayout;
}

namespace sorvane::tool_windows {

inline constexpr int LIVE_BREAKDOWN_DELAY_MS = 450;
// The longest passage analysed, in code points; the rest is left out with a
// note, so a pasted book cannot hold the program up.
inline constexpr int MAX_PASSAGE_LEN = 2000;
// The chip area grows with its rows up to this height, then scrolls.
inline constexpr int CHIP_AREA_MAX_HEIGHT = 170;

// What the chip row reads of the analyser; `installed()` is the real one.
struct ReadingServices {
    std::function<QList<language::Token>(const QString& text)> tokenize;
    std::function<QString(const QString& text)> to_romaji;

    static ReadingServices installed();
};

// One word: its romaji over it as written, the reading as tooltip when it
// says something the word doesn't.
class TokenChip : public QWidget {
    Q_OBJECT
public:
    TokenChip(const QString& romaji, const QString& surface, const QString& reading, QWidget* parent = nullptr);
};

class ReadingAssistWindow : public QWidget, public ui::ShellWindow {
    Q_OBJECT
public:
    explicit ReadingAssistWindow(core::Config& cfg, QWidget* parent = nullptr,
                                 const lookup::PanelServices& panel_services = lookup::PanelServices::installed(),
                                 ReadingServices reading = ReadingServices::installed());

    QPlainTextEdit* input() const { return input_; }
    QTimer* live_timer() const { return live_timer_; }
    QWidget* flow_container() const { return flow_container_; }
    QScrollArea* chip_area() const { return chip_area_; }
    QLabel* cap_note() const { return cap_note_; }
    ui::FlowLayout* flow_layout() const { return flow_layout_; }
    lookup::ResultPanel* result_panel() const { return result_panel_; }

public slots:
    void set_anki_status(bool available) override;
    // The panel bakes colours into its cards; a theme switch reaches them here.
    void refresh_theme() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void clear_flow();
    void fit_chip_area();

    core::Config& cfg_;
    ReadingServices reading_;
    QPlainTextEdit* input_ = nullptr;
    QTimer* live_timer_ = nullptr;
    QScrollArea* chip_area_ = nullptr;
    QWidget* flow_container_ = nullptr;
    ui::FlowLayout* flow_layout_ = nullptr;
    QLabel* cap_note_ = nullptr;
    lookup::ResultPanel* result_panel_ = nullptr;
};

}  // namespace sorvane::tool_windows
