#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <vector>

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

// The contrast that the strongest tenth of the glyph pixels within `within`
// reaches against the background at `background_at`: what thin strokes, as
// drawn, give the eye, where the single strongest pixel flatters them.
// Glyph pixels are those that stand out from the background at all (1.2:1).
inline double drawn_glyph_contrast(QWidget& widget, QPoint background_at, QRect within) {
    const QImage shot = widget.grab().toImage();
    const QColor background = shot.pixelColor(background_at);
    std::vector<double> ink;
    const QRect area = within.intersected(shot.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (const double c = ui::theme::detail::contrast(shot.pixelColor(x, y), background); c > 1.2)
                ink.push_back(c);
    if (ink.empty()) return 1.0;
    std::sort(ink.begin(), ink.end());
    return ink[(ink.size() - 1) * 9 / 10];
}

// Text as drawn within `area` of a shot: the fill is the commonest colour
// there, the ink the colour most distinct from it.
struct DrawnText {
    QColor fill, ink;
    double contrast = 1.0;
};
inline DrawnText drawn_text(const QImage& shot, QRect area) {
    area = area.intersected(shot.rect());
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[shot.pixel(x, y)];
    QRgb fill = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) most = it.value(), fill = it.key();
    DrawnText text{QColor::fromRgb(fill), QColor::fromRgb(fill)};
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (const double c = ui::theme::detail::contrast(QColor::fromRgb(it.key()), text.fill); c > text.contrast)
            text.ink = QColor::fromRgb(it.key()), text.contrast = c;
    return text;
}

}  // namespace sorvane::testing
