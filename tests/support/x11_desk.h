#pragma once

#include <QImage>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <memory>

struct xcb_connection_t;

namespace sorvane::testing {

// A private Xvfb display, optionally with trayer as the system tray, openbox
// as the window manager and xcompmgr as the compositing manager, and an X
// connection to look at the windows that programs put on it.
class X11Desk {
public:
    struct Options {
        bool tray = false;
        bool window_manager = false;
        bool compositor = false;
        QSize screen{1280, 800};
    };

    explicit X11Desk(bool with_tray) : X11Desk(Options{.tray = with_tray}) {}
    explicit X11Desk(const Options& options);
    ~X11Desk();
    X11Desk(const X11Desk&) = delete;
    X11Desk& operator=(const X11Desk&) = delete;

    // Empty when the desk is up; otherwise why not.
    QString error() const { return error_; }
    QString display() const { return display_; }
    // The compositing manager's process id; 0 when the desk has none.
    qint64 compositor_pid() const { return compositor_.processId(); }

    // The first mapped top-level window whose WM_CLASS instance is `instance`
    // (0 when none). Override-redirect windows are tooltips, balloons and
    // menus. A `pid` other than 0 also asks for that _NET_WM_PID.
    quint32 find_window(const QByteArray& instance, bool override_redirect, qint64 pid = 0) const;
    // Every such window, bottom to top. Under a window manager, the
    // program's own window inside its frame.
    QList<quint32> find_windows(const QByteArray& instance, bool override_redirect, qint64 pid = 0) const;
    // The first mapped window anywhere below the top level (an icon embedded
    // in the tray) whose WM_CLASS instance is `instance`; 0 when none.
    quint32 find_embedded_window(const QByteArray& instance) const;
    // The window's title (_NET_WM_NAME).
    QString title(quint32 window) const;
    // The window's place on the screen (root coordinates) and size.
    QRect geometry(quint32 window) const;
    // The whole screen as it is shown now.
    QImage grab() const;
    // Puts the mouse pointer at a point of the screen.
    void move_pointer(const QPoint& to) const;
    // Presses and releases a mouse button (1 left, 3 right) at a point of
    // the screen, as a real mouse would.
    void click(const QPoint& at, int button) const;
    // Presses a mouse button at `from`, moves the pointer to `to` in a few
    // steps and releases it there, as a drag with a real mouse.
    void drag(const QPoint& from, const QPoint& to, int button) const;
    // Presses the keys (X keysyms) in order and releases them in reverse, as
    // a keyboard would: {XK_Control_L, XK_Alt_L, 'j'} is Ctrl+Alt+J. False
    // when a key is not on the keyboard map.
    bool press_keys(const QList<quint32>& keysyms) const;
    // Types plain ASCII letters and digits.
    void type_text(const QString& text) const;
    // Whether the keyboard's input goes to `window` (or a window inside it)
    // now: keys pressed from here on reach it.
    bool has_focus(quint32 window) const;
    // Makes the window the active one, as a task bar or Alt-Tab does.
    void activate(quint32 window) const;
    // Moves a top-level window as its user would, through the window manager.
    void move_window(quint32 window, const QPoint& to) const;
    // Asks the window to close, as a window manager's close button does.
    void close_window(quint32 window) const;

private:
    // Starts a helper program on the desk and waits until it owns `selection`.
    bool start_helper(QProcess& process, const QString& program, const QStringList& args, const char* selection);

    QString error_;
    QString display_;
    QProcess xvfb_;
    QProcess trayer_;
    QProcess window_manager_;
    QProcess compositor_;
    xcb_connection_t* x_ = nullptr;
};

}  // namespace sorvane::testing
