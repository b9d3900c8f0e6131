#pragma once

#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <vector>

#include "core/error.h"

// The native calls under the window layer. One backend per window system;
// this base class is also the null backend: every call does nothing and every
// query gives its failure value.
namespace sorvane::platform {

// A top-level window as an integer: a Qt window's winId() or a handle that an
// earlier query returned.
using WindowHandle = quintptr;

// Window attributes that the title-bar call writes.
inline constexpr int kAttrDarkMode = 20;
inline constexpr int kAttrBorderColor = 34;
inline constexpr int kAttrCaptionColor = 35;

// The extended-style bit that lets mouse input pass through a window.
inline constexpr qint32 kStyleTransparent = 0x20;

// Display affinities: none, and excluded from screen capture.
inline constexpr quint32 kAffinityNone = 0;
inline constexpr quint32 kAffinityExcludeFromCapture = 0x11;

// What a backend may throw when the window system itself fails mid-call.
class SystemCallError : public sorvane::Error {
public:
    using sorvane::Error::Error;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual QString name() const { return QStringLiteral("null"); }

    // Window control.
    virtual void set_window_topmost(WindowHandle, bool) {}
    virtual std::optional<WindowHandle> foreground_window() { return std::nullopt; }
    virtual quint64 current_thread_id() { return 0; }
    // The thread that owns a window's input; 0 when there is none or the
    // window system has no such notion.
    virtual quint64 window_thread_id(WindowHandle) { return 0; }
    virtual bool attach_thread_input(quint64, quint64, bool) { return false; }
    virtual void set_foreground_window(WindowHandle) {}
    virtual void set_window_attribute(WindowHandle, int, qint32) {}
    virtual qint32 extended_style(WindowHandle) { return 0; }
    virtual void set_extended_style(WindowHandle, qint32) {}
    // Where a click-through window still takes the mouse, in its own native
    // pixels. Window systems that cannot shape input ignore it.
    virtual void set_input_keep(WindowHandle, const QRegion&) {}
    virtual bool set_display_affinity(WindowHandle, quint32) { return false; }
    // Whether set_display_affinity can keep windows out of screen capture.
    virtual bool can_exclude_from_capture() { return false; }
    // Whether a compositing manager draws the screen, so that translucent
    // windows show what lies below. Window systems without the notion
    // always composite.
    virtual bool compositing_active() { return true; }

    // Queries.
    virtual std::vector<WindowHandle> top_level_windows() { return {}; }
    virtual bool is_window_visible(WindowHandle) { return false; }
    // Part of the desktop rather than a program's window: panels, docks,
    // the desktop itself. Never offered for attaching.
    virtual bool is_desktop_part(WindowHandle) { return false; }
    virtual QString window_text(WindowHandle) { return {}; }
    virtual std::optional<qint64> window_process_id(WindowHandle) { return std::nullopt; }
    virtual qint64 own_process_id();
    // Full path of a process's executable; empty when it cannot be read.
    virtual QString process_image_path(qint64) { return {}; }
    virtual std::optional<QRect> window_rect(WindowHandle) { return std::nullopt; }
    virtual bool is_window_iconic(WindowHandle) { return false; }
    virtual std::optional<QPoint> cursor_pos() { return std::nullopt; }
    // Effective DPI; no value when the window system cannot tell at all,
    // 0 when it reports none for this window or point.
    virtual std::optional<int> dpi_for_window(WindowHandle) { return std::nullopt; }
    virtual std::optional<int> dpi_for_point(int, int) { return std::nullopt; }
};

// The backend in use, for the GUI thread: chosen on first use from the Qt
// platform ("xcb" gives the X11 backend, anything else the null one).
Backend& backend();
// Replaces the backend (tests); nullptr goes back to choosing on next use.
void set_backend(std::unique_ptr<Backend> replacement);
std::unique_ptr<Backend> make_backend_for_platform(const QString& platform_name);

}  // namespace sorvane::platform
