#pragma once

// The Reading Assist window: a passage box, a flowing row of its words with
// their romaji, and the passage's breakdown below.
#include <QLabel>
#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "language/tokenizer.h"
#include "lookup/breakdown_widget.h"
#include "ui/shell_window.h"

class QCloseEvent;
class QElapsedTimer;
class QResizeEvent;
class QScrollArea;
class QThread;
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
// The most the passage box holds, in code points. Text without line breaks
// is laid out a paragraph at a time, so a pasted book of one paragraph
// would hold the program up at the paste and at every key after it; a
// paste is cut to fit, with a note.
inline constexpr int MAX_INPUT_LEN = 10000;
// The chip area grows with its rows up to this height, then scrolls.
inline constexpr int CHIP_AREA_MAX_HEIGHT = 170;
// The chips are made over several turns of the event loop, each spending
// about this long, so the window and the program answer while a long
// passage is read.
inline constexpr int CHIP_SLICE_MS = 15;

// What the chip row reads of the analyser; `installed()` is the real one.
struct ReadingServices {
    std::function<QList<language::Token>(const QString& text)> tokenize;
    // The romaji over tokens[i], said as part of its word.
    std::function<QString(const QList<language::Token>& tokens, qsizetype i)> to_romaji;

    static ReadingServices installed();
};

namespace detail {
// A chip's line of text, cut short with an ellipsis when the chip is given
// less than its whole width; the whole text is then its tooltip.
class ChipLabel : public QLabel {
    Q_OBJECT
public:
    explicit ChipLabel(const QString& text, QWidget* parent = nullptr);
    QString full_text() const { return full_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int full_width() const;
    void fit();
    QString full_;
};
}  // namespace detail

// One word: its romaji over it as written, the reading as tooltip when it
// says something the word doesn't.
class TokenChip : public QWidget {
    Q_OBJECT
public:
    TokenChip(const QString& romaji, const QString& surface, const QString& reading, QWidget* parent = nullptr);
};

// The passage box: a paste or drop takes only what fits in MAX_INPUT_LEN.
class PassageEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PassageEdit(QWidget* parent = nullptr);
    // Code points the last paste left out; 0 once the text changes otherwise.
    qsizetype left_out() const { return left_out_; }

protected:
    void insertFromMimeData(const QMimeData* source) override;

private:
    qsizetype left_out_ = 0;
    bool inserting_cut_ = false;
};

class ReadingAssistWindow : public QWidget, public ui::ShellWindow {
    Q_OBJECT
public:
    explicit ReadingAssistWindow(core::Config& cfg, QWidget* parent = nullptr,
                                 const lookup::PanelServices& panel_services = lookup::PanelServices::installed(),
                                 ReadingServices reading = ReadingServices::installed());
    ~ReadingAssistWindow() override;

    PassageEdit* input() const { return input_; }
    QTimer* live_timer() const { return live_timer_; }
    QWidget* flow_container() const { return flow_container_; }
    QScrollArea* chip_area() const { return chip_area_; }
    QLabel* cap_note() const { return cap_note_; }
    ui::FlowLayout* flow_layout() const { return flow_layout_; }
    lookup::ResultPanel* result_panel() const { return result_panel_; }
    // Whether chips of the last passage are still being made (the panel is
    // loaded when they are all in their row).
    bool building_chips() const { return chip_build_.has_value(); }
    // Chips of older passages, out of sight, not yet deleted.
    qsizetype retired_chip_count() const { return retired_chips_.size(); }

signals:
    // Every chip of the passage is in its row (the panel loads next).
    void chips_finished();

public slots:
    void set_anki_status(bool available) override;
    // The panel bakes colours into its cards; a theme switch reaches them here.
    void refresh_theme() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct ChipBuild {
        QString text;
        bool analysed = false;  // the analysis runs on a worker first
        QList<language::Token> tokens;
        qsizetype next = 0;
    };

    void rebuild();
    void on_analysed(quint64 serial);
    void release_analysis();
    void schedule_step();
    void step();
    bool delete_retired_chips(const QElapsedTimer& spent);
    void finish_chips();
    void clear_flow();
    void fit_chip_area();
    int chip_width_cap() const;

    core::Config& cfg_;
    ReadingServices reading_;
    PassageEdit* input_ = nullptr;
    QTimer* live_timer_ = nullptr;
    QScrollArea* chip_area_ = nullptr;
    QWidget* flow_container_ = nullptr;
    ui::FlowLayout* flow_layout_ = nullptr;
    QLabel* cap_note_ = nullptr;
    lookup::ResultPanel* result_panel_ = nullptr;
    std::optional<ChipBuild> chip_build_;
    QPointer<QThread> analysis_;
    quint64 analysis_serial_ = 0;
    // Chips of an older passage, hidden, deleted over later turns.
    QList<QPointer<QWidget>> retired_chips_;
    bool step_scheduled_ = false;
    int one_row_height_ = 0;
};

}  // namespace sorvane::tool_windows
