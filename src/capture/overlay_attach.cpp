// Attachment to another program's window: the overlay follows it.
#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTimer>

#include "capture/click_overlay.h"
#include "core/config.h"
#include "platform/winapi.h"

namespace sorvane::capture {
namespace {

constexpr int kAttachPollMs = 200;

QString watch_tail() { return QStringLiteral(" — Watch mode: \"Scan\" to detect text, then click any result"); }

}  // namespace

void ClickLookupOverlay::try_auto_reattach() {
    const QString exe = cfg_.click_lookup_attached_process;
    if (exe.isEmpty()) return;
    const std::optional<platform::WindowHandle> hwnd = platform::find_window_by_process(exe);
    const std::optional<QRect> rect = hwnd ? platform::get_window_rect_qt(*hwnd) : std::nullopt;
    if (!hwnd || !rect) {
        set_status(QStringLiteral("Last attached to ") + exe + QStringLiteral(" — not running, showing whole screen"));
        return;
    }
    attached_hwnd_ = *hwnd;
    attached_pid_ = platform::get_window_process_id(*hwnd);
    setGeometry(*rect);
    live_submode_ = WATCH;
    start_attach_timer();
    update_attach_button();
    update_submode_button();
    // The shell reads is_attached() after construction: no signal here.
    set_status(QStringLiteral("Re-attached to ") + exe + watch_tail());
}

void ClickLookupOverlay::update_attach_button() {
    if (!attach_btn_) return;
    if (attached_hwnd_) {
        attach_btn_->setText(QStringLiteral("Attached: ") + cfg_.click_lookup_attached_process);
        attach_btn_->setToolTip(QStringLiteral("Click to change which window is attached"));
    } else {
        attach_btn_->setText(QStringLiteral("Attach to Window"));
        attach_btn_->setToolTip(QStringLiteral("Click to pick a window to attach OCR Capture to"));
    }
    attach_btn_->adjustSize();
    layout_controls();
}

void ClickLookupOverlay::open_window_picker() {
    if (picking_window_) return;
    const platform::WindowHandle own = window_handle();
    // The picker runs its own event loop, in which anything may close the
    // overlay (a hotkey, the attached program exiting) and so delete it.
    const QPointer<ClickLookupOverlay> self(this);
    // Out of the topmost band so the picker shows above the overlay; back
    // in however the picker ends, unless the overlay closed meanwhile.
    platform::set_topmost(own, false);
    picking_window_ = true;
    std::optional<QString> choice;
    {
        const auto restore = qScopeGuard([this, &self, own] {
            if (!self) return;
            picking_window_ = false;
            if (!closed_emitted_) platform::set_topmost(own, true);
        });
        choice = services_.pick_window(cfg_.click_lookup_attached_process);
    }
    if (!self || closed_emitted_ || !choice) return;
    const QString exe = *choice;
    if (exe.isEmpty()) {
        detach_window();
        return;
    }
    const std::optional<platform::WindowHandle> hwnd = platform::find_window_by_process(exe);
    const std::optional<QRect> rect = hwnd ? platform::get_window_rect_qt(*hwnd) : std::nullopt;
    if (!hwnd || !rect) {
        set_status(QStringLiteral("Couldn't attach to ") + exe);
        return;
    }
    end_click_through();
    clear_vn_region();
    lines_.clear();
    targets_.clear();
    translations_.clear();
    hover_index_.reset();
    live_results_.clear();
    attached_hwnd_ = *hwnd;
    attached_pid_ = platform::get_window_process_id(*hwnd);
    cfg_.click_lookup_attached_process = exe;
    save_config();
    setGeometry(*rect);
    update();
    live_submode_ = WATCH;
    start_attach_timer();
    update_attach_button();
    update_submode_button();
    set_status(QStringLiteral("Attached to ") + exe + watch_tail());
    emit attachment_changed(true);
}

void ClickLookupOverlay::close_window_picker() {
    if (picking_window_ && services_.close_picker) services_.close_picker();
}

void ClickLookupOverlay::detach_window() {
    if (QScreen* screen = QGuiApplication::screenAt(geometry().center())) screen_ = screen;
    // Off whenever it is on: a flag cleared over a window that still lets
    // input through would leave the overlay deaf to the mouse.
    end_click_through();
    clear_vn_region();
    live_submode_ = FREE;
    lines_.clear();
    targets_.clear();
    translations_.clear();
    hover_index_.reset();
    attached_hwnd_.reset();
    attached_pid_.reset();
    cfg_.click_lookup_attached_process.clear();
    save_config();
    if (attach_timer_) attach_timer_->stop();
    setGeometry(screen_->geometry());
    if (isHidden()) show();
    update_attach_button();
    update_submode_button();
    set_status(QStringLiteral("Detached — showing whole screen"));
    emit attachment_changed(false);
}

void ClickLookupOverlay::start_attach_timer() {
    if (!attach_timer_) {
        attach_timer_ = new QTimer(this);
        connect(attach_timer_, &QTimer::timeout, this, [this] { poll_attached_window(); });
    }
    attach_timer_->start(kAttachPollMs);
}

void ClickLookupOverlay::poll_attached_window() {
    if (!attached_hwnd_) return;
    const platform::WindowHandle hwnd = *attached_hwnd_;
    const std::optional<QRect> rect = platform::get_window_rect_qt(hwnd);
    if (!rect) {
        // Not the user's cancel: the name stays for the next live overlay.
        if (attach_timer_) attach_timer_->stop();
        set_status(QStringLiteral("Attached window closed"));
        close();
        return;
    }
    const bool minimized = platform::is_window_minimized(hwnd);
    bool focused = false;
    if (const std::optional<platform::WindowHandle> foreground = platform::get_foreground_window()) {
        // Another top-level window of the same program (its settings, say)
        // keeps the overlay up.
        focused = *foreground == hwnd ||
                  (attached_pid_ && platform::get_window_process_id(*foreground) == attached_pid_);
    }
    if (minimized || !focused) {
        if (!isHidden()) {
            hide();
            set_status(minimized ? QStringLiteral("Window minimized — restore it to continue")
                                 : QStringLiteral("Attached window isn't focused — switch back to it to continue"));
            end_click_through();
        }
        return;
    }
    if (isHidden()) {
        set_status(submode_status_text());
        show();
        end_click_through();
    }
    if (*rect != geometry()) {
        const bool resized = rect->size() != size();
        setGeometry(*rect);
        // A resized window gets a toolbar that fits it again.
        if (resized) layout_controls();
    }
    if (live_submode_ == WATCH) {
        update_click_through();
    } else if (live_submode_ == VN && vn_rect_) {
        // The dialogue box's own rule: through except over its words.
        update_click_through();
    } else {
        end_click_through();
    }
}

}  // namespace sorvane::capture
