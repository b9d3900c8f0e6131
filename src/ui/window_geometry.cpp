/*
 * Keeps window sizes in the settings and fits a window into the usable part of a screen. Restoring
 * and saving meet only in Config::window_geometry, so a window has to use the same key for both.
 * Placing starts from the widget's current size, so a remembered size has to be restored before
 * it.
 */
#include "ui/window_geometry.h"

#include "core/config.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace sorvane::ui::window_geometry {

void restore(QWidget* widget, const core::Config& cfg, const QString& key, int default_width, int default_height) {
    const QSize size = cfg.window_geometry.value(key, QSize(default_width, default_height));
    widget->resize(size.width(), size.height());
}

void save(QWidget* widget, core::Config& cfg, const QString& key) {
    cfg.window_geometry.insert(key, QSize(widget->width(), widget->height()));
    cfg.save();
}

void place_in_work_area(QWidget* widget) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = widget->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // Before the first show the window manager's frame is unknown: allow for
    // a usual title bar and border.
    const QMargins frame = widget->isVisible() && widget->frameGeometry() != widget->geometry()
                               ? QMargins(widget->geometry().left() - widget->frameGeometry().left(),
                                          widget->geometry().top() - widget->frameGeometry().top(),
                                          widget->frameGeometry().right() - widget->geometry().right(),
                                          widget->frameGeometry().bottom() - widget->geometry().bottom())
                               : QMargins(kFrameSide, kTitleBar, kFrameSide, kFrameSide);
    const QSize room = area.size().shrunkBy(frame);
    // The minimum is applied last and so wins over the room. With 700 pixels of height and a 31
    // pixel frame, a window of 800 shrinks to 669, or to 680 if that is its minimum.
    const QSize size = widget->size().boundedTo(room).expandedTo(widget->minimumSize());
    widget->resize(size);
    QRect outer(QPoint(), size.grownBy(frame));
    outer.moveCenter(area.center());
    // Larger than the area even at its minimum: its title bar stays reachable.
    outer.moveTopLeft(QPoint(std::max(outer.left(), area.left()), std::max(outer.top(), area.top())));
    // For a top-level window move() sets the corner of the frame, not of the content, hence the
    // outer rectangle.
    widget->move(outer.topLeft());
}

}  // namespace sorvane::ui::window_geometry
