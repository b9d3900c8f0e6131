#include "lookup/popup.h"

#include <QCloseEvent>
#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "core/config.h"
#include "core/unicode_text.h"
#include "language/jputil.h"
#include "platform/winapi.h"

namespace sorvane::lookup {
namespace {

const QString kPinnedTip = QStringLiteral("Pinned: stays on top of other windows");
const QString kUnpinnedTip = QStringLiteral("Not pinned");

QPushButton* icon_button(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("IconButton"));
    return button;
}

}  // namespace

namespace detail {

QPoint popup_position(const QPoint& anchor, const QSize& size, int offset_x, int offset_y,
                      const std::optional<QRect>& work_area) {
    // The settings take any int as an offset: the sums are made wide and
    // brought back into range.
    using Wide = long long;
    constexpr Wide kMin = std::numeric_limits<int>::min();
    constexpr Wide kMax = std::numeric_limits<int>::max();
    Wide x = Wide(anchor.x()) + offset_x;
    Wide y = Wide(anchor.y()) + offset_y;
    if (work_area) {
        // QRect::right()/bottom() are the last pixel column and row; the
        // outer max comes last so a popup bigger than the area starts at its
        // edge.
        x = std::max<Wide>(work_area->left(), std::min<Wide>(x, Wide(work_area->right()) - size.width()));
        y = std::max<Wide>(work_area->top(), std::min<Wide>(y, Wide(work_area->bottom()) - size.height()));
    }
    return {int(std::clamp(x, kMin, kMax)), int(std::clamp(y, kMin, kMax))};
}

std::optional<QRect> work_area_for(const QPoint& anchor) {
    QScreen* screen = QGuiApplication::screenAt(anchor);
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->availableGeometry();
}

}  // namespace detail

LookupPopup::LookupPopup(core::Config& cfg, const QString& sentence, QWidget* parent,
                         std::function<void()> on_settings_saved, std::optional<QPoint> anchor_pos,
                         std::optional<QPixmap> screenshot, const PanelServices& services)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint),
      cfg_(cfg),
      on_settings_saved_(std::move(on_settings_saved)),
      screenshot_(std::move(screenshot)) {
    setObjectName(QStringLiteral("SorvaneWindow"));
    setMinimumWidth(440);
    resize(440, 420);
    setMaximumHeight(520);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    header_ = new QFrame(this);
    header_->setObjectName(QStringLiteral("HeaderBar"));
    header_->setFixedHeight(34);
    auto* header_layout = new QHBoxLayout(header_);
    header_layout->setContentsMargins(10, 0, 6, 0);
    auto* title = new QLabel(QStringLiteral("Sorvane"), header_);
    title->setObjectName(QStringLiteral("TitleLabel"));
    header_layout->addWidget(title);
    header_layout->addStretch(1);
    pin_btn_ = icon_button(QStringLiteral("📌"), header_);
    pin_btn_->setCheckable(true);
    pin_btn_->setChecked(true);
    pin_btn_->setToolTip(kPinnedTip);
    // Connected after the initial check, so the initial state runs nothing.
    connect(pin_btn_, &QPushButton::toggled, this, [this](bool checked) { toggle_pin(checked); });
    header_layout->addWidget(pin_btn_);
    settings_btn_ = icon_button(QStringLiteral("⚙"), header_);
    connect(settings_btn_, &QPushButton::clicked, this, [this] { open_settings(); });
    header_layout->addWidget(settings_btn_);
    auto* close_btn = icon_button(QStringLiteral("✕"), header_);
    connect(close_btn, &QPushButton::clicked, this, &QWidget::close);
    header_layout->addWidget(close_btn);
    header_->installEventFilter(this);
    layout->addWidget(header_);

    auto* body = new QWidget(this);
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(12, 0, 12, 12);
    body_layout->setSpacing(8);
    input_ = new QLineEdit(sentence, body);
    input_->setObjectName(QStringLiteral("SentenceInput"));
    // A long sentence shows from its start, not scrolled to its end: the
    // line holds the focus from the outset, so that opening the window does
    // not tab into it and select (and scroll to) the whole text.
    input_->setCursorPosition(0);
    input_->setFocus(Qt::OtherFocusReason);
    connect(input_, &QLineEdit::returnPressed, this, [this] { on_search(); });
    body_layout->addWidget(input_);
    input_notice_ = new QLabel(body);
    input_notice_->setObjectName(QStringLiteral("TranslationMeta"));
    input_notice_->setTextFormat(Qt::PlainText);
    input_notice_->setWordWrap(true);
    input_notice_->hide();
    body_layout->addWidget(input_notice_);
    panel_ = new ResultPanel(cfg_, body, services);
    body_layout->addWidget(panel_, 1);
    layout->addWidget(body, 1);

    // The cards exist before the popup is first shown; a translation arrives
    // later from the panel's worker.
    panel_->load(sentence, screenshot_);

    // Only absence means "by the cursor": (0, 0) is a real anchor.
    position_near(anchor_pos ? *anchor_pos : QCursor::pos());
}

void LookupPopup::set_anki_status(bool available) { panel_->set_anki_status(available); }

void LookupPopup::refresh_theme() { panel_->refresh_theme(); }

void LookupPopup::reassert_topmost() {
    if (pinned_ && isVisible()) platform::set_topmost(winId(), true);
}

void LookupPopup::position_near(const QPoint& anchor) {
    move(detail::popup_position(anchor, size(), cfg_.popup_offset_x, cfg_.popup_offset_y,
                                detail::work_area_for(anchor)));
}

void LookupPopup::toggle_pin(bool checked) {
    pinned_ = checked;
    pin_btn_->setToolTip(checked ? kPinnedTip : kUnpinnedTip);
    if (isVisible()) platform::set_topmost(winId(), pinned_);
}

void LookupPopup::open_settings() {
    if (settings_opener_) settings_opener_(this, on_settings_saved_);
}

void LookupPopup::on_search() {
    // The panel trims and handles an empty text; the screenshot stays the
    // one the popup opened with.
    const QString text = core::replace_lone_surrogates(input_->text());
    // A long paste would keep the panel building cards for minutes: the same
    // limit as a copy, and the cards shown stay.
    const int length = language::code_point_length(text.trimmed());
    if (length > language::MAX_LOOKUP_LEN) {
        input_notice_->setText(QStringLiteral("Too long to look up: %1 characters (at most %2).")
                                   .arg(length)
                                   .arg(language::MAX_LOOKUP_LEN));
        input_notice_->show();
        return;
    }
    input_notice_->hide();
    panel_->load(text, screenshot_);
}

void LookupPopup::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const platform::WindowHandle handle = winId();
    platform::set_topmost(handle, pinned_);
    if (cfg_.hide_overlays_from_capture) platform::set_capture_excluded(handle, true);
}

void LookupPopup::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LookupPopup::closeEvent(QCloseEvent* event) {
    emit closed(this);
    QWidget::closeEvent(event);
}

bool LookupPopup::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_) {
        if (event->type() == QEvent::MouseButtonPress) {
            header_mouse_press(static_cast<QMouseEvent*>(event));
            return true;
        }
        if (event->type() == QEvent::MouseMove) {
            header_mouse_move(static_cast<QMouseEvent*>(event));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void LookupPopup::header_mouse_press(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    drag_offset_ = event->globalPosition().toPoint() - pos();
}

void LookupPopup::header_mouse_move(QMouseEvent* event) {
    if (!drag_offset_ || !(event->buttons() & Qt::LeftButton)) return;
    move(event->globalPosition().toPoint() - *drag_offset_);
}

}  // namespace sorvane::lookup
