#include "tool_windows/reading_assist_window.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QFrame>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/config.h"
#include "core/errorlog.h"
#include "core/guarded_thread.h"
#include "core/thread_parking.h"
#include "core/thread_order.h"
#include "language/jputil.h"
#include "language/romaji.h"
#include "ui/flow_layout.h"
#include "ui/theme.h"
#include "ui/window_geometry.h"

namespace sorvane::tool_windows {
namespace {

// The passage's analysis, off the GUI thread: a long passage of words the
// dictionary has not met yet takes a good part of a second. `tokens` is
// read once the thread has finished.
class PassageAnalysis final : public core::GuardedThread {
public:
    PassageAnalysis(std::function<QList<language::Token>(const QString&)> tokenize, QString text)
        : tokenize_(std::move(tokenize)), text_(std::move(text)) {}

    QList<language::Token> tokens;

protected:
    void work() override { tokens = tokenize_(text_); }

private:
    std::function<QList<language::Token>(const QString&)> tokenize_;
    QString text_;
};

}  // namespace

ReadingServices ReadingServices::installed() {
    return {[](const QString& text) { return language::tokenize(text); },
            [](const QList<language::Token>& tokens, qsizetype i) { return language::piece_romaji(tokens, i); }};
}

namespace detail {

ChipLabel::ChipLabel(const QString& text, QWidget* parent) : QLabel(text, parent), full_(text) {
    setTextFormat(Qt::PlainText);
}

int ChipLabel::full_width() const {
    // Rounded up: a width rounded down would cut the last letter off.
    return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_)));
}

QSize ChipLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    return {full_width() + m.left() + m.right() + 2 * margin(), QLabel::sizeHint().height()};
}

QSize ChipLabel::minimumSizeHint() const {
    // Room for the ellipsis alone: a word never makes its row wider.
    const QMargins m = contentsMargins();
    const int least = fontMetrics().horizontalAdvance(QString(QChar(0x2026)));
    return {std::min(sizeHint().width(), least + m.left() + m.right() + 2 * margin()), sizeHint().height()};
}

void ChipLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    fit();
}

void ChipLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
        fit();
    }
}

void ChipLabel::fit() {
    const QMargins m = contentsMargins();
    const int room = std::max(0, width() - m.left() - m.right() - 2 * margin());
    const QString shown = room >= full_width() ? full_ : fontMetrics().elidedText(full_, Qt::ElideRight, room);
    if (shown != text()) setText(shown);
    setToolTip(shown == full_ ? QString() : full_);
}

}  // namespace detail

TokenChip::TokenChip(const QString& romaji, const QString& surface, const QString& reading, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(0);
    // A word wider than the row (a long Latin word, a URL) is cut short with
    // an ellipsis rather than widening the row past the chip area.
    auto* romaji_label = new detail::ChipLabel(romaji);
    romaji_label->setObjectName(QStringLiteral("ReadingAssistRomaji"));
    layout->addWidget(romaji_label, 0, Qt::AlignHCenter);
    auto* text_label = new detail::ChipLabel(surface);
    text_label->setObjectName(QStringLiteral("ReadingAssistText"));
    layout->addWidget(text_label, 0, Qt::AlignHCenter);
    if (!reading.isEmpty() && reading != surface) setToolTip(reading);
}

PassageEdit::PassageEdit(QWidget* parent) : QPlainTextEdit(parent) {
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!inserting_cut_) left_out_ = 0;
    });
}

void PassageEdit::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    const QString text = source->text();
    const QTextCursor cursor = textCursor();
    const qsizetype kept_around = language::code_point_length(toPlainText()) -
                                  language::code_point_length(cursor.selectedText());
    const qsizetype room = std::max<qsizetype>(0, MAX_INPUT_LEN - kept_around);
    const qsizetype length = language::code_point_length(text);
    if (length <= room) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    inserting_cut_ = true;
    const auto done = qScopeGuard([this] { inserting_cut_ = false; });
    left_out_ = length - room;
    insertPlainText(language::first_code_points(text, room));
    ensureCursorVisible();
}

ReadingAssistWindow::ReadingAssistWindow(core::Config& cfg, QWidget* parent,
                                         const lookup::PanelServices& panel_services, ReadingServices reading)
    : QWidget(parent), cfg_(cfg), reading_(std::move(reading)) {
    setObjectName(QStringLiteral("SorvaneWindow"));
    setWindowTitle(QStringLiteral("Sorvane Reading Assist"));
    // Before the remembered size, so a smaller one opens at least this large.
    setMinimumSize(420, 520);
    ui::window_geometry::restore(this, cfg_, QStringLiteral("reading_assist"), 520, 760);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);

    input_ = new PassageEdit();
    input_->setObjectName(QStringLiteral("QuickTranslateInput"));
    input_->setPlaceholderText(QStringLiteral("Paste or type a Japanese passage..."));
    connect(input_, &QPlainTextEdit::textChanged, this, [this] { live_timer_->start(); });
    layout->addWidget(input_, 1);

    auto* header = new QLabel(QStringLiteral("READING"));
    header->setObjectName(QStringLiteral("SectionHeader"));
    layout->addWidget(header, 0);

    auto* card = new QFrame();
    card->setObjectName(QStringLiteral("Card"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(10, 10, 10, 10);
    auto* scroll = new QScrollArea();
    chip_area_ = scroll;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(CHIP_AREA_MAX_HEIGHT);
    // Chips are kept as narrow as a row: a bar here would cover the last row.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    flow_container_ = new QWidget();
    flow_layout_ = new ui::FlowLayout(flow_container_, 0, 4, 6);
    scroll->setWidget(flow_container_);
    card_layout->addWidget(scroll);
    cap_note_ = new QLabel();
    cap_note_->setObjectName(QStringLiteral("InstallCardSubtitle"));
    cap_note_->setWordWrap(true);
    cap_note_->hide();
    card_layout->addWidget(cap_note_);
    layout->addWidget(card, 0);

    result_panel_ = new lookup::ResultPanel(cfg_, nullptr, panel_services);
    layout->addWidget(result_panel_, 2);

    live_timer_ = new QTimer(this);
    live_timer_->setSingleShot(true);
    live_timer_->setInterval(LIVE_BREAKDOWN_DELAY_MS);
    connect(live_timer_, &QTimer::timeout, this, [this] {
        try {
            rebuild();
        } catch (...) {
            // Must not unwind through the event loop; the chips and panel
            // stay as far as they got.
            core::report_uncaught(std::current_exception(), core::gui_thread_context());
        }
    });
}

ReadingAssistWindow::~ReadingAssistWindow() { release_analysis(); }

void ReadingAssistWindow::set_anki_status(bool available) { result_panel_->set_anki_status(available); }

void ReadingAssistWindow::refresh_theme() {
    one_row_height_ = 0;  // measured again in the sheet now applied
    fit_chip_area();
    result_panel_->refresh_theme();
}

void ReadingAssistWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ui::theme::apply_titlebar(this);
}

void ReadingAssistWindow::closeEvent(QCloseEvent* event) {
    ui::window_geometry::save(this, cfg_, QStringLiteral("reading_assist"));
    QWidget::closeEvent(event);
}

void ReadingAssistWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fit_chip_area();
}

void ReadingAssistWindow::rebuild() {
    QString text = input_->toPlainText().trimmed();
    const int length = language::code_point_length(text);
    const bool capped = length > MAX_PASSAGE_LEN;
    if (capped) text = language::first_code_points(text, MAX_PASSAGE_LEN).trimmed();
    QStringList notes;
    if (input_->left_out() > 0)
        notes << QStringLiteral("The passage box holds at most %L1 characters; the last %L2 pasted were left out.")
                     .arg(MAX_INPUT_LEN)
                     .arg(input_->left_out());
    if (capped)
        notes << QStringLiteral("Only the first %L1 characters are analysed; this passage has %L2. "
                                "Paste the rest on its own to read it.")
                     .arg(MAX_PASSAGE_LEN)
                     .arg(length);
    cap_note_->setText(notes.join(u' '));
    cap_note_->setVisible(!notes.isEmpty());
    // An analysis or build still running is for an older passage.
    release_analysis();
    chip_build_.reset();
    clear_flow();
    if (text.isEmpty()) {
        fit_chip_area();
        result_panel_->load(QString());
        return;
    }
    // Analysed on a worker, then the chips in slices, then the panel.
    chip_build_.emplace().text = text;
    auto* worker = new PassageAnalysis(reading_.tokenize, text);
    analysis_ = worker;
    connect(worker, &QThread::finished, this, [this, serial = ++analysis_serial_] { on_analysed(serial); });
    worker->start();
}

void ReadingAssistWindow::on_analysed(quint64 serial) {
    // A queued call may outlive its connection: only the latest counts.
    if (serial != analysis_serial_ || !analysis_ || !chip_build_) return;
    // A failed analysis has been logged; the panel still gets the passage.
    // Its thread has ended: finished came after run() returned.
    core::mark_thread_joined(analysis_.data());
    chip_build_->tokens = std::move(static_cast<PassageAnalysis*>(analysis_.data())->tokens);
    chip_build_->analysed = true;
    analysis_->deleteLater();
    analysis_ = nullptr;
    schedule_step();
}

void ReadingAssistWindow::release_analysis() {
    ++analysis_serial_;
    if (!analysis_) return;
    analysis_->disconnect(this);
    // One still running finishes unheard, parked.
    if (!core::wait_or_park_worker(analysis_, 0, {})) analysis_->deleteLater();
    analysis_ = nullptr;
}

void ReadingAssistWindow::schedule_step() {
    if (step_scheduled_) return;
    step_scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        step_scheduled_ = false;
        try {
            step();
        } catch (...) {
            core::report_uncaught(std::current_exception(), core::gui_thread_context());
        }
    });
}

// One turn's work, about CHIP_SLICE_MS long: old chips are deleted first,
// then new ones made; the panel is loaded in a turn of its own at the end.
void ReadingAssistWindow::step() {
    QElapsedTimer spent;
    spent.start();
    const bool deleted = delete_retired_chips(spent);
    if (!retired_chips_.isEmpty()) {
        schedule_step();
        return;
    }
    if (!chip_build_ || !chip_build_->analysed) return;
    if (chip_build_->next >= chip_build_->tokens.size()) {
        if (deleted)
            schedule_step();
        else
            finish_chips();
        return;
    }
    try {
        // Shown while the layout is off, the slice's chips are placed once
        // when it ends, not each time one appears.
        flow_layout_->setEnabled(false);
        const auto place = qScopeGuard([this] {
            flow_layout_->setEnabled(true);
            flow_layout_->activate();
            fit_chip_area();
        });
        do {
            const qsizetype at = chip_build_->next++;
            const language::Token& token = chip_build_->tokens[at];
            const QString romaji = reading_.to_romaji(chip_build_->tokens, at).toLower();
            auto* chip = new TokenChip(romaji, token.surface, token.reading);
            chip->setMaximumWidth(chip_width_cap());
            flow_layout_->addWidget(chip);
            chip->show();
        } while (chip_build_->next < chip_build_->tokens.size() && spent.elapsed() < CHIP_SLICE_MS);
    } catch (...) {
        // The chips made so far stay; the panel still gets the passage.
        core::log_exception(std::current_exception(), QStringLiteral("Building the Reading Assist chips"));
        chip_build_->next = chip_build_->tokens.size();
    }
    schedule_step();
}

bool ReadingAssistWindow::delete_retired_chips(const QElapsedTimer& spent) {
    bool deleted = false;
    while (!retired_chips_.isEmpty() && (!deleted || spent.elapsed() < CHIP_SLICE_MS)) {
        delete retired_chips_.takeFirst().data();
        deleted = true;
    }
    return deleted;
}

void ReadingAssistWindow::finish_chips() {
    const QString text = std::move(chip_build_->text);
    chip_build_.reset();
    emit chips_finished();
    result_panel_->load(text);
}

void ReadingAssistWindow::clear_flow() {
    // Hidden as a row, the old chips go out of sight at once, and are
    // deleted a slice at a time on later turns.
    flow_container_->hide();
    while (flow_layout_->count() > 0) {
        QLayoutItem* item = flow_layout_->takeAt(0);
        if (QWidget* widget = item->widget()) {
            widget->hide();
            retired_chips_.append(widget);
        }
        delete item;
    }
    flow_container_->show();
    if (!retired_chips_.isEmpty()) schedule_step();
}

int ReadingAssistWindow::chip_width_cap() const {
    // Unshown, the area has no width of its own yet; showing resizes it.
    if (!chip_area_->isVisible()) return QWIDGETSIZE_MAX;
    // The row's width with room kept for the vertical bar, which comes and
    // goes with the number of rows.
    const int bar = chip_area_->verticalScrollBar()->sizeHint().width();
    return std::max(1, chip_area_->maximumViewportSize().width() - bar);
}

void ReadingAssistWindow::fit_chip_area() {
    const int cap = chip_width_cap();
    for (int i = 0; i < flow_layout_->count(); ++i)
        if (QWidget* chip = flow_layout_->itemAt(i)->widget(); chip && chip->maximumWidth() != cap)
            chip->setMaximumWidth(cap);
    // As tall as its rows need, so two rows are not cut by a scroll bar in
    // one row's height; beyond the maximum it scrolls.
    const int width = chip_area_->viewport()->width();
    const int rows = flow_layout_->count() > 0 ? flow_layout_->heightForWidth(width) : 0;
    const QMargins frame = chip_area_->contentsMargins();
    if (one_row_height_ == 0) {
        TokenChip sample(QStringLiteral("a"), QStringLiteral("あ"), {});
        sample.ensurePolished();  // the sheet's font sizes, not the default ones
        one_row_height_ = sample.sizeHint().height();
    }
    const int wanted = std::max(rows, one_row_height_) + frame.top() + frame.bottom();
    chip_area_->setFixedHeight(std::min(wanted, CHIP_AREA_MAX_HEIGHT));
}

}  // namespace sorvane::tool_windows
