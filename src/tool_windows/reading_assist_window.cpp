#include "tool_windows/reading_assist_window.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QScopeGuard>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "core/config.h"
#include "core/errorlog.h"
#include "ui/flow_layout.h"
#include "ui/theme.h"
#include "ui/window_geometry.h"

namespace sorvane::tool_windows {

ReadingServices ReadingServices::installed() {
    return {[](const QString& text) { return language::tokenize(text); },
            [](const QString& text) { return language::to_romaji(text); }};
}

TokenChip::TokenChip(const QString& romaji, const QString& surface, const QString& reading, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(0);
    auto* romaji_label = new QLabel(romaji);
    romaji_label->setObjectName(QStringLiteral("ReadingAssistRomaji"));
    layout->addWidget(romaji_label, 0, Qt::AlignHCenter);
    auto* text_label = new QLabel(surface);
    text_label->setObjectName(QStringLiteral("ReadingAssistText"));
    layout->addWidget(text_label, 0, Qt::AlignHCenter);
    if (!reading.isEmpty() && reading != surface) setToolTip(reading);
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

    input_ = new QPlainTextEdit();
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

void ReadingAssistWindow::set_anki_status(bool available) { result_panel_->set_anki_status(available); }

void ReadingAssistWindow::refresh_theme() { result_panel_->refresh_theme(); }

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
    const QList<uint> points = text.toUcs4();
    const bool capped = points.size() > MAX_PASSAGE_LEN;
    if (capped) text = QString::fromUcs4(reinterpret_cast<const char32_t*>(points.constData()), MAX_PASSAGE_LEN).trimmed();
    cap_note_->setText(capped ? QStringLiteral("Only the first %L1 characters are analysed; this passage has %L2. "
                                               "Paste the rest on its own to read it.")
                                    .arg(MAX_PASSAGE_LEN)
                                    .arg(points.size())
                              : QString());
    cap_note_->setVisible(capped);
    clear_flow();
    if (text.isEmpty()) {
        fit_chip_area();
        result_panel_->load(QString());
        return;
    }
    {
        // Shown one by one, each chip would lay out every chip before it
        // again; shown together with their row, they are laid out once.
        flow_container_->hide();
        const auto show_row = qScopeGuard([this] {
            flow_container_->show();
            fit_chip_area();
        });
        for (const language::Token& token : reading_.tokenize(text)) {
            const QString romaji = reading_.to_romaji(token.surface).toLower();
            flow_layout_->addWidget(new TokenChip(romaji, token.surface, token.reading));
        }
    }
    result_panel_->load(text);
}

void ReadingAssistWindow::clear_flow() {
    while (flow_layout_->count() > 0) {
        QLayoutItem* item = flow_layout_->takeAt(0);
        if (QWidget* widget = item->widget()) {
            // Out of sight now: the row is shown again before it is deleted.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void ReadingAssistWindow::fit_chip_area() {
    // As tall as its rows need, so two rows are not cut by a scroll bar in
    // one row's height; beyond the maximum it scrolls.
    const int width = chip_area_->viewport()->width();
    const int rows = flow_layout_->count() > 0 ? flow_layout_->heightForWidth(width) : 0;
    const QMargins frame = chip_area_->contentsMargins();
    TokenChip sample(QStringLiteral("a"), QStringLiteral("あ"), {});
    sample.ensurePolished();  // the sheet's font sizes, not the default ones
    const int one_row = sample.sizeHint().height();
    const int wanted = std::max(rows, one_row) + frame.top() + frame.bottom();
    chip_area_->setFixedHeight(std::min(wanted, CHIP_AREA_MAX_HEIGHT));
}

}  // namespace sorvane::tool_windows
