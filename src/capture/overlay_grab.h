#pragma once

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>

class QScreen;

// Reading the screen's pixels for the capture overlay.
namespace sorvane::capture {

// Which coordinates a grab of the desktop (window id 0) reads: X11 reads
// the root window, so the whole desktop; other systems read one screen.
enum class GrabRule { Desktop, Screen };

GrabRule grab_rule_for_platform(const QString& platform_name);

// The x and y to hand QScreen::grabWindow(0, x, y, ...) for a point in
// global logical coordinates on a screen with that geometry and scale.
QPoint grab_origin(GrabRule rule, const QRect& screen_geometry, qreal scale, const QPoint& global);

// The pixels of `screen` under a rectangle in global logical coordinates,
// as the toolkit gives them (more pixels than units on a scaled screen).
QPixmap grab_screen_rect(QScreen* screen, const QRect& global_rect);
// Grabs `global_rect` now; the returned wait ends once a grab there differs
// from that one, or after half a second.
std::function<void()> await_screen_change(QScreen* screen, const QRect& global_rect);

// A grab at a device pixel ratio of 2 holds two pixels for each overlay
// pixel: these convert between the two.
QRect to_grab_pixels(const QRect& overlay_rect, qreal ratio);
QPoint to_grab_pixels(const QPoint& overlay_point, qreal ratio);
// Also moved by `offset`, the grab's overlay position.
QRect from_grab_pixels(const QRect& grab_rect, qreal ratio, const QPoint& offset = {});

// The pixmap as an 8-bit RGB image, for the OCR engines.
QImage pixmap_to_rgb(const QPixmap& pixmap);

}  // namespace sorvane::capture
