#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <algorithm>

#include "ui/theme.h"

namespace sorvane::testing {

// The contrast of the most distinct pixel within `within` (the whole widget
// when null) against the widget's own background taken at `background_at`,
// from what the widget draws.
inline double drawn_contrast(QWidget& widget, QPoint background_at, QRect within = {}) {
    const QImage shot = widget.grab().toImage();
    const QColor background = shot.pixelColor(background_at);
    const QRect area = within.isNull() ? shot.rect() : within;
    double best = 1.0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, ui::theme::detail::contrast(shot.pixelColor(x, y), background));
    return best;
}

}  // namespace sorvane::testing
