#pragma once

#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <optional>
#include <vector>

#include "core/error.h"
#include "platform/winapi_backend.h"

// Thin, fail-soft window calls for the overlays, popups and the shell: a
// failing native call gives no value or false, never an error. The only
// error that reaches a caller is an ill-formed colour text.
namespace sorvane::platform {

class InvalidColorError : public sorvane::Error {
public:
    using sorvane::Error::Error;
};

// Window control.
void set_topmost(WindowHandle hwnd, bool topmost);
void force_foreground(WindowHandle hwnd);
void set_dark_titlebar(WindowHandle hwnd, const QString& caption_color_hex, bool dark = true,
                       const std::optional<QString>& border_color_hex = std::nullopt);
void set_click_through(WindowHandle hwnd, bool enabled);
// The part of a click-through window that still takes the mouse, in the
// window's native pixels; it holds from the next switch to click-through on
// (or at once while it is on). Empty: none. Where input cannot be shaped
// the whole window lets the mouse through.
void set_click_through_keep(WindowHandle hwnd, const QRegion& keep);
bool set_capture_excluded(WindowHandle hwnd, bool excluded);
// Whether this window system can hide windows from screen capture at all.
bool capture_exclusion_supported();
// Whether translucent windows show what lies below them.
bool compositing_active();

// One visible top-level window of another process.
struct WindowInfo {
    WindowHandle hwnd;
    QString title;     // never empty
    QString exe_name;  // file name of the owning executable; "" when unreadable
    bool operator==(const WindowInfo&) const = default;
};

std::vector<WindowInfo> list_visible_windows();
std::optional<WindowHandle> find_window_by_process(const QString& exe_name);
std::optional<QRect> get_window_rect(WindowHandle hwnd);     // physical pixels
std::optional<QRect> get_window_rect_qt(WindowHandle hwnd);  // device-independent pixels
bool is_window_minimized(WindowHandle hwnd);
std::optional<qint64> get_window_process_id(WindowHandle hwnd);
std::optional<WindowHandle> get_foreground_window();
std::optional<QPoint> get_cursor_pos();     // physical pixels
std::optional<QPoint> get_cursor_pos_qt();  // device-independent pixels

namespace detail {
// "#RRGGBB" (any number of leading "#", either letter case, extra characters
// ignored) as 0x00BBGGRR. Throws InvalidColorError.
qint32 hex_to_colorref(const QString& hex_color);
QString process_exe_name(qint64 pid);
double dpi_scale_for_window(WindowHandle hwnd);
double dpi_scale_for_point(int x, int y);
}  // namespace detail

}  // namespace sorvane::platform
