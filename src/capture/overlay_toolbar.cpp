// The overlay's toolbar: one row of buttons and the status line in the
// chosen corner, and the mode, engine and sub-mode switches.
#include <QLabel>
#include <QPushButton>

#include <algorithm>

#include "capture/click_overlay.h"
#include "core/config.h"

namespace sorvane::capture {
namespace {

constexpr int kEdge = 16;    // between the row and the overlay's edges
constexpr int kSpacing = 8;  // between buttons, and between the row and the status line
constexpr int kPadding = 8;  // around the toolbar rectangle
// The least room beside a row of buttons that the status line takes there.
constexpr int kStatusBesideMin = 220;

QString engine_label(const QString& engine) {
    if (engine == recognition::REGULAR) return QStringLiteral("Regular");
    if (engine == recognition::MANGA) return QStringLiteral("Manga");
    if (engine == recognition::PADDLE) return QStringLiteral("Paddle");
    if (engine == recognition::PADDLE_FAST) return QStringLiteral("Paddle-Fast");
    return engine;
}

QString submode_label(const QString& submode) {
    if (submode == FREE) return QStringLiteral("Free Click Mode");
    if (submode == WATCH) return QStringLiteral("Watch Mode");
    if (submode == VN) return QStringLiteral("VN Mode");
    return submode;
}

// Sizes a button that cycles through labels to its widest one, so a click
// that changes its label moves neither it nor its neighbours.
void size_for_labels(QPushButton* button, const QStringList& labels) {
    const QString shown = button->text();
    int widest = 0;
    for (const QString& label : labels) {
        button->setText(label);
        widest = std::max(widest, button->sizeHint().width());
    }
    button->setText(shown);
    button->resize(std::max(widest, button->sizeHint().width()), button->sizeHint().height());
}

}  // namespace

bool ClickLookupOverlay::toolbar_on_right() const {
    const QString& position = cfg_.click_lookup_toolbar_position;
    return position == QLatin1String("top_right") || position == QLatin1String("bottom_right");
}

void ClickLookupOverlay::layout_controls() {
    const QString& position = cfg_.click_lookup_toolbar_position;
    const bool right = toolbar_on_right();
    const bool bottom = position == QLatin1String("bottom_left") || position == QLatin1String("bottom_right");

    // A hidden Scan button keeps its slot on the right, so switching the
    // sub-mode does not slide the buttons left of it under the pointer.
    QList<QPushButton*> row{mode_btn_};
    for (QPushButton* button : {engine_btn_, attach_btn_, submode_btn_, scan_btn_, clear_btn_})
        if (button && (!button->isHidden() || (right && button == scan_btn_))) row.append(button);
    row.append(close_btn_);

    // Rows as wide as the overlay allows (an attached window can be narrow);
    // a button wider than that still gets a row of its own.
    const int room = std::max(0, width() - 2 * kEdge);
    QList<QList<QPushButton*>> rows(1);
    QList<int> row_widths{0};
    for (QPushButton* button : row) {
        const int added = (rows.last().isEmpty() ? 0 : kSpacing) + button->width();
        if (!rows.last().isEmpty() && row_widths.last() + added > room) {
            rows.append(QList<QPushButton*>());
            row_widths.append(0);
        }
        row_widths.last() += rows.last().isEmpty() ? button->width() : added;
        rows.last().append(button);
    }
    int row_height = 0;
    for (QPushButton* button : row) row_height = std::max(row_height, button->height());
    const int block_height = int(rows.size()) * row_height + int(rows.size() - 1) * kSpacing;
    const int block_y = bottom ? height() - kEdge - block_height : kEdge;
    // Rows stack from the chosen corner inwards: the first button is always
    // at the corner, and the last, shortest row is the inner one.
    const auto row_y = [&](qsizetype r) {
        const int step = int(r) * (row_height + kSpacing);
        return bottom ? height() - kEdge - row_height - step : kEdge + step;
    };
    for (qsizetype r = 0; r < rows.size(); ++r) {
        int x = right ? width() - kEdge - row_widths[r] : kEdge;
        const int y = row_y(r);
        for (QPushButton* button : rows[r]) {
            button->move(x, y);
            x += button->width() + kSpacing;
        }
    }

    // While attached the overlay is only as big as the game's window: the
    // status line sits beside the innermost row when it has room there,
    // rather than below or above the rows over the game's text.
    const qsizetype inner = rows.size() - 1;
    const int inner_y = row_y(inner);
    const int beside = room - row_widths[inner] - kSpacing;
    StatusPlace place;
    place.right = right;
    place.bottom = bottom;
    if (attached_hwnd_ && beside >= kStatusBesideMin) {
        place.max_width = beside;
        place.band = row_height;
        place.anchor = QPoint(right ? width() - kEdge - row_widths[inner] - kSpacing : kEdge + row_widths[inner] + kSpacing,
                              bottom ? inner_y + row_height : inner_y);
    } else {
        // The status line wraps within the same room rather than running off.
        place.max_width = std::max(1, room);
        place.anchor = QPoint(right ? width() - kEdge : kEdge,
                              bottom ? block_y - kSpacing : block_y + block_height + kSpacing);
    }
    status_place_ = place;
    place_status();
}

void ClickLookupOverlay::place_status() {
    const StatusPlace& place = status_place_;
    // One line while it fits; wrapped only at the room's edge (the label's
    // own size hint would wrap a short text to a narrow block).
    status_label_->setMaximumWidth(place.max_width);
    status_label_->setWordWrap(false);
    const int width = std::min(place.max_width, status_label_->sizeHint().width());
    status_label_->setWordWrap(true);
    status_label_->resize(width, status_label_->heightForWidth(width));
    const QSize size = status_label_->size();
    // Beside a row it is centred on it, and a taller text grows inwards.
    const int centring = std::max(0, (place.band - size.height()) / 2);
    const int x = place.right ? place.anchor.x() - size.width() : place.anchor.x();
    const int y = place.bottom ? place.anchor.y() - centring - size.height() : place.anchor.y() + centring;
    status_label_->move(x, y);
}

QList<QWidget*> ClickLookupOverlay::toolbar_controls() const {
    QList<QWidget*> controls;
    for (QWidget* w : std::initializer_list<QWidget*>{mode_btn_, engine_btn_, attach_btn_, submode_btn_, scan_btn_,
                                                      clear_btn_, close_btn_, status_label_})
        if (w) controls.append(w);
    return controls;
}

QRect ClickLookupOverlay::toolbar_rect() const {
    QRect united;
    for (QWidget* control : toolbar_controls())
        if (control->isVisible()) united = united.united(control->geometry());
    if (united.isNull()) return {};
    return united.adjusted(-kPadding, -kPadding, kPadding, kPadding);
}

void ClickLookupOverlay::update_mode_button() {
    mode_btn_->setText(mode_ == DICTIONARY ? QStringLiteral("Mode: Dictionary") : QStringLiteral("Mode: Translator"));
    mode_btn_->setToolTip(QStringLiteral("Click to switch between Dictionary and Translator mode"));
    size_for_labels(mode_btn_, {QStringLiteral("Mode: Dictionary"), QStringLiteral("Mode: Translator")});
    layout_controls();
}

void ClickLookupOverlay::toggle_mode() {
    mode_ = mode_ == DICTIONARY ? QString(TRANSLATOR) : QString(DICTIONARY);
    cfg_.click_lookup_mode = mode_;
    save_config();
    update_mode_button();
    // A box's scan is shown differently in the two modes.
    if (freeze_mode_ == LIVE && live_submode_ == VN && vn_rect_) trigger_scan();
}

void ClickLookupOverlay::update_engine_button() {
    engine_btn_->setText(QStringLiteral("OCR: ") + engine_label(engine_));
    // With one engine left there is nothing to switch to.
    const bool can_switch = engine_choices_.size() > 1;
    engine_btn_->setEnabled(can_switch);
    QString tip = can_switch ? QStringLiteral("Click to switch OCR engine")
                             : QStringLiteral("No other OCR engine to switch to.");
    if (!missing_engines_note_.isEmpty()) tip += (can_switch ? QStringLiteral("\n") : QStringLiteral(" ")) + missing_engines_note_;
    engine_btn_->setToolTip(tip);
    QStringList labels;
    for (const QString& engine : engine_choices_) labels << QStringLiteral("OCR: ") + engine_label(engine);
    size_for_labels(engine_btn_, labels);
    layout_controls();
}

void ClickLookupOverlay::cycle_engine() {
    engine_ = engine_choices_[(engine_choices_.indexOf(engine_) + 1) % engine_choices_.size()];
    if (freeze_mode_ == LIVE)
        cfg_.click_lookup_live_engine = engine_;
    else
        cfg_.click_lookup_frozen_engine = engine_;
    save_config();
    update_engine_button();
    // What the old engine could not read says nothing about the new one.
    drop_failed_live_results();
    update();
    if (freeze_mode_ == FROZEN) start_frozen_scan();
}

void ClickLookupOverlay::update_submode_button() {
    if (!submode_btn_) return;
    submode_btn_->show();
    submode_btn_->setText(submode_label(live_submode_));
    submode_btn_->setToolTip(QStringLiteral("Click to switch capture mode (Free Click / Watch / VN)"));
    size_for_labels(submode_btn_, {submode_label(FREE), submode_label(WATCH), submode_label(VN)});
    if (scan_btn_) scan_btn_->setVisible(live_submode_ == WATCH || live_submode_ == VN);
    if (clear_btn_) {
        clear_btn_->setText(live_submode_ == VN ? QStringLiteral("Clear Box") : QStringLiteral("Clear"));
        clear_btn_->show();
        size_for_labels(clear_btn_, {QStringLiteral("Clear"), QStringLiteral("Clear Box")});
    }
    layout_controls();
}

QString ClickLookupOverlay::submode_status_text() const {
    if (live_submode_ == FREE)
        return QStringLiteral("Free Click mode — click a word, or drag to select a longer region");
    if (live_submode_ == WATCH)
        return QStringLiteral("Watch mode — click \"Scan\" to detect text, then click any result");
    return QStringLiteral("VN mode — drag to mark the dialogue box; it's watched and re-scanned automatically");
}

void ClickLookupOverlay::toggle_submode() {
    const QList<QString> cycle = attached_hwnd_ ? QList<QString>{FREE, WATCH, VN} : QList<QString>{FREE, VN};
    const qsizetype current = cycle.indexOf(live_submode_);
    live_submode_ = cycle[(current < 0 ? 1 : current + 1) % cycle.size()];
    if (live_submode_ != VN) clear_vn_region();
    lines_.clear();
    targets_.clear();
    translations_.clear();
    hover_index_.reset();
    live_results_.clear();
    end_click_through();
    set_status(submode_status_text());
    update_submode_button();
    update();
}

}  // namespace sorvane::capture
