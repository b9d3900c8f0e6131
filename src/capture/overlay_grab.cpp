// Screen grabs, and the overlay's grab of a region under itself.
#include "capture/overlay_grab.h"

#include "capture/scan_crops.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <utility>
#include <vector>

#include "capture/click_overlay.h"
#include "core/numeric.h"

namespace sorvane::capture {

GrabRule grab_rule_for_platform(const QString& platform_name) {
    return platform_name == QLatin1String("xcb") ? GrabRule::Desktop : GrabRule::Screen;
}

QPoint grab_origin(GrabRule rule, const QRect& screen_geometry, qreal scale, const QPoint& global) {
    const QPoint within = global - screen_geometry.topLeft();
    if (rule == GrabRule::Screen) return within;
    // The toolkit scales what it is given; a screen's origin is already in
    // root pixels, only the distance from it is scaled.
    if (scale <= 0) scale = 1;
    return QPoint(qRound(screen_geometry.x() / scale), qRound(screen_geometry.y() / scale)) + within;
}

QPixmap grab_screen_rect(QScreen* screen, const QRect& global_rect) {
    if (!screen) return {};
    const QPoint origin = grab_origin(grab_rule_for_platform(QGuiApplication::platformName()), screen->geometry(),
                                      screen->devicePixelRatio(), global_rect.topLeft());
    return screen->grabWindow(0, origin.x(), origin.y(), global_rect.width(), global_rect.height());
}

namespace {

// A redraw that has not come by then is not waited for: the grab goes ahead
// rather than stall the click.
constexpr qint64 kRedrawBoundMs = 500;
constexpr unsigned long kRedrawPollMs = 5;

}  // namespace

std::function<void()> await_screen_change(QScreen* screen, const QRect& global_rect) {
    const QImage before = grab_screen_rect(screen, global_rect).toImage();
    return [screen = QPointer<QScreen>(screen), global_rect, before] {
        if (before.isNull()) return;
        QElapsedTimer waited;
        waited.start();
        while (screen) {
            const QImage now = grab_screen_rect(screen, global_rect).toImage();
            if (now.isNull() || now != before || waited.elapsed() >= kRedrawBoundMs) return;
            QThread::msleep(kRedrawPollMs);
        }
    };
}

QRect to_grab_pixels(const QRect& overlay_rect, qreal ratio) {
    if (ratio == 1.0) return overlay_rect;
    return QRectF(overlay_rect.x() * ratio, overlay_rect.y() * ratio, overlay_rect.width() * ratio,
                  overlay_rect.height() * ratio)
        .toAlignedRect();
}

QPoint to_grab_pixels(const QPoint& overlay_point, qreal ratio) {
    if (ratio == 1.0) return overlay_point;
    return QPoint(int(overlay_point.x() * ratio), int(overlay_point.y() * ratio));
}

QRect from_grab_pixels(const QRect& grab_rect, qreal ratio, const QPoint& offset) {
    QRect out = grab_rect;
    if (ratio != 1.0) {
        auto scale = [ratio](int v) { return int(core::round_half_even(v / ratio)); };
        out = QRect(QPoint(scale(grab_rect.left()), scale(grab_rect.top())),
                    QPoint(scale(grab_rect.left() + grab_rect.width()) - 1,
                           scale(grab_rect.top() + grab_rect.height()) - 1));
    }
    return out.translated(offset);
}

QImage pixmap_to_rgb(const QPixmap& pixmap) { return pixmap.toImage().convertToFormat(QImage::Format_RGB888); }

namespace {

// A compositing manager redraws the screen after our repaint; the grab
// waits for that so that the toolbar and outlines are gone from it.
constexpr unsigned long kSettleMs = 20;

}  // namespace

QPixmap ClickLookupOverlay::capture_region(std::optional<QRect> rect) {
    const QRect area = rect.value_or(QRect(QPoint(0, 0), size()));
    const QRect global(mapToGlobal(area.topLeft()), area.size());

    std::vector<std::pair<QWidget*, bool>> hidden;
    std::function<void()> await_redraw;
    const QRect toolbar_part = toolbar_rect().intersected(area);
    if (!toolbar_part.isEmpty()) {
        // The toolbar's going shows on the screen: the grab waits for that
        // rather than trust a fixed pause.
        if (services_.await_redraw)
            await_redraw = services_.await_redraw(screen_, QRect(mapToGlobal(toolbar_part.topLeft()), toolbar_part.size()));
        for (QWidget* control : toolbar_controls()) {
            hidden.emplace_back(control, control->isVisible());
            control->hide();
        }
    }
    capturing_ = true;
    // Only the grabbed area matters, and a smaller repaint is composited
    // sooner.
    repaint(area);
    QGuiApplication::sync();
    if (await_redraw)
        await_redraw();
    else
        QThread::msleep(kSettleMs);

    // Whatever the grab does, the toolbar and the painting come back.
    struct Restore {
        ClickLookupOverlay* overlay;
        std::vector<std::pair<QWidget*, bool>>& hidden;
        QRect area;
        ~Restore() {
            overlay->capturing_ = false;
            for (auto& [control, visible] : hidden) control->setVisible(visible);
            overlay->repaint(area);
            // A pending update (a new caption, say) was painted bare
            // outside the grabbed area: it is drawn again, in its turn.
            const QRegion rest = std::exchange(overlay->painted_while_capturing_, QRegion()) - area;
            if (!rest.isEmpty()) overlay->update(rest);
        }
    } restore{this, hidden, area};
    return services_.grab(screen_, global);
}

ClickLookupOverlay::BoxCapture ClickLookupOverlay::capture_box(const QRect& box) {
    const CropPlan plan = plan_box_grab(box, rect());
    BoxCapture out;
    out.grab = capture_region(plan.grab);
    out.keep = to_grab_pixels(plan.keep, out.grab.devicePixelRatio()).intersected(out.grab.rect());
    out.box = out.grab.copy(out.keep).toImage();
    return out;
}

}  // namespace sorvane::capture
