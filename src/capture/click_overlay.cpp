// The overlay's construction, status line and close requests.
#include "capture/click_overlay.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "core/config.h"
#include "core/errorlog.h"
#include "core/thread_parking.h"
#include "platform/winapi.h"

namespace sorvane::capture {
namespace {

QPushButton* tool_button(QWidget* parent, const QString& text = {}) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("OverlayToolButton"));
    button->setFocusPolicy(Qt::NoFocus);
    if (!text.isEmpty()) button->adjustSize();
    return button;
}

QScreen* screen_under_cursor() {
    if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) return screen;
    return QGuiApplication::primaryScreen();
}

}  // namespace

ClickLookupOverlay::ClickLookupOverlay(core::Config& cfg, QWidget* parent, const OverlayServices& services)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      services_(services),
      cfg_(cfg) {
    setAttribute(Qt::WA_DeleteOnClose);
    setContextMenuPolicy(Qt::NoContextMenu);
    setMouseTracking(true);
    // It is never the active window, where Qt shows tooltips by default;
    // the buttons' tooltips (a disabled one's reason among them) must show.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    mode_ = cfg.click_lookup_mode == TRANSLATOR ? QString(TRANSLATOR) : QString(DICTIONARY);
    // Without a compositing manager a translucent window is drawn opaque,
    // so a live overlay would black the screen out: open frozen instead,
    // without touching the setting.
    freeze_mode_ =
        cfg.click_lookup_freeze_mode == LIVE && platform::compositing_active() ? QString(LIVE) : QString(FROZEN);
    QString saved_engine;
    if (freeze_mode_ == LIVE) {
        engine_choices_ = {recognition::REGULAR, recognition::PADDLE, recognition::PADDLE_FAST};
        saved_engine = cfg.click_lookup_live_engine;
    } else {
        engine_choices_ = {recognition::REGULAR, recognition::MANGA, recognition::PADDLE, recognition::PADDLE_FAST};
        saved_engine = cfg.click_lookup_frozen_engine;
    }
    // Engines this build lacks are never offered; the switch says why.
    QStringList missing;
    for (const QString& engine : std::as_const(engine_choices_)) {
        if (recognition::ocr_engine_in_build(engine)) continue;
        const QString text = recognition::ocr_engine_missing_text(engine);
        if (!missing.contains(text)) missing << text;
    }
    engine_choices_.removeIf([](const QString& engine) { return !recognition::ocr_engine_in_build(engine); });
    missing_engines_note_ = missing.join(u' ');
    engine_ = engine_choices_.contains(saved_engine) ? saved_engine : QString(recognition::REGULAR);
    screen_ = screen_under_cursor();
    live_submode_ = FREE;
    setGeometry(screen_->geometry());

    mode_btn_ = tool_button(this);
    connect(mode_btn_, &QPushButton::clicked, this, [this] { toggle_mode(); });
    engine_btn_ = tool_button(this);
    connect(engine_btn_, &QPushButton::clicked, this, [this] { cycle_engine(); });
    if (freeze_mode_ == LIVE) {
        attach_btn_ = tool_button(this);
        connect(attach_btn_, &QPushButton::clicked, this, [this] { open_window_picker(); });
        submode_btn_ = tool_button(this);
        connect(submode_btn_, &QPushButton::clicked, this, [this] { toggle_submode(); });
        scan_btn_ = tool_button(this, QStringLiteral("Scan"));
        connect(scan_btn_, &QPushButton::clicked, this, [this] { trigger_scan(); });
        clear_btn_ = tool_button(this, QStringLiteral("Clear"));
        connect(clear_btn_, &QPushButton::clicked, this, [this] { trigger_clear(); });
    }
    close_btn_ = tool_button(this, QStringLiteral("✕ Close"));
    connect(close_btn_, &QPushButton::clicked, this, [this] { close_explicit(); });

    status_label_ = new QLabel(this);
    // It shows program names, recognised text and service messages.
    status_label_->setTextFormat(Qt::PlainText);
    status_label_->setStyleSheet(
        QStringLiteral("color: white; background: rgba(26,26,32,200); padding: 3px 6px; border-radius: 4px;"));

    update_mode_button();
    update_engine_button();
    update_attach_button();
    update_submode_button();

    if (freeze_mode_ == FROZEN) {
        // Taken before the overlay is shown, so it is never in the shot.
        pixmap_ = services_.grab(screen_, screen_->geometry());
        start_frozen_scan();
    } else {
        setAttribute(Qt::WA_TranslucentBackground);
        setCursor(Qt::CrossCursor);
        set_status(
            QStringLiteral("Live mode — click a word, or drag to select a longer region, right-click or Close "
                           "to exit"));
        try_auto_reattach();
    }
}

ClickLookupOverlay::~ClickLookupOverlay() {
    // Closed or not, no running worker goes down with the overlay.
    for (QThread* worker : held_workers())
        if (!core::wait_or_park_worker(worker, 0, {"done", "failed"}) && !worker->isRunning()) worker->deleteLater();
}

void ClickLookupOverlay::request_close() { close_explicit(); }

void ClickLookupOverlay::close_explicit() {
    explicit_cancel_ = true;
    close();
}

void ClickLookupOverlay::set_status(const QString& text) {
    // Only the line moves, and only from the edge next to the buttons: a
    // longer text grows away from them instead of over them.
    status_label_->setText(text);
    place_status();
}

platform::WindowHandle ClickLookupOverlay::window_handle() { return platform::WindowHandle(winId()); }

void ClickLookupOverlay::save_config() {
    try {
        cfg_.save();
    } catch (const std::exception& e) {
        core::log_exception(e, QStringLiteral("saving the capture overlay's settings"));
    }
}

void ClickLookupOverlay::end_click_through() {
    if (!click_through_active_) return;
    platform::set_click_through(window_handle(), false);
    click_through_active_ = false;
}

}  // namespace sorvane::capture
