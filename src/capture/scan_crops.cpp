#include "capture/scan_crops.h"

#include <QRectF>
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

namespace sorvane::capture {

namespace {

using recognition::OcrLine;
using recognition::OcrUnit;

// A character counts as inside a box when the box holds at least this share
// of its cell: a glyph the edge runs through is kept whole, a sliver is not.
constexpr double kHeldShare = 0.25;

bool held(const QRectF& cell, const QRect& keep) {
    const QRectF in = cell & QRectF(keep);
    return !in.isEmpty() && in.width() * in.height() >= kHeldShare * cell.width() * cell.height();
}

// The cells of a fragment's characters: its box shared out evenly along its
// longer side (Japanese glyphs are about square, so a fragment taller than
// wide runs downwards).
std::vector<QRectF> cells_of(const OcrUnit& unit, qsizetype count) {
    std::vector<QRectF> cells;
    const QRectF box(unit.rect);
    const bool down = box.height() > box.width();
    for (qsizetype i = 0; i < count; ++i) {
        if (down) {
            const double step = box.height() / double(count);
            cells.emplace_back(box.left(), box.top() + step * double(i), box.width(), step);
        } else {
            const double step = box.width() / double(count);
            cells.emplace_back(box.left() + step * double(i), box.top(), step, box.height());
        }
    }
    return cells;
}

// The lines cut to the characters `keep` holds; a fragment cut by the edge
// keeps the box of its characters inside.
QList<OcrLine> cut_to(const QList<OcrLine>& lines, const QRect& keep) {
    QList<OcrLine> out;
    for (const OcrLine& line : lines) {
        OcrLine cut;
        for (const OcrUnit& unit : line.units) {
            const QList<uint> chars = unit.text.toUcs4();
            if (chars.isEmpty()) {
                if (keep.contains(unit.rect.center())) cut.units.append(unit);
                continue;
            }
            const std::vector<QRectF> cells = cells_of(unit, chars.size());
            QString text;
            QRectF box;
            for (qsizetype i = 0; i < chars.size(); ++i) {
                if (!held(cells[std::size_t(i)], keep)) continue;
                text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&chars[i]), 1);
                box |= cells[std::size_t(i)];
            }
            if (text.isEmpty()) continue;
            cut.units.append(text == unit.text ? unit : OcrUnit{text, box.toAlignedRect() & unit.rect});
            cut.text += text;
        }
        if (!cut.text.isEmpty()) out.append(std::move(cut));
    }
    return out;
}

// Room around what the user marked, so that a glyph its edge runs through
// is read whole: about a line's height across, half that up and down.
CropPlan grown(const QRect& box, const QRect& bounds, int across, int down) {
    const QRect marked = box.intersected(bounds);
    const QRect grab = marked.adjusted(-across, -down, across, down).intersected(bounds);
    return {grab, marked.translated(-grab.topLeft())};
}

}  // namespace

CropPlan plan_box_grab(const QRect& box, const QRect& bounds) {
    const int margin = std::clamp(box.height() / 3, 16, 48);
    return grown(box, bounds, margin, margin);
}

CropPlan plan_click_grab(const QRect& box, const QRect& bounds) {
    return grown(box, bounds, box.height(), box.height() / 2);
}

NearestLine nearest_line(const QList<recognition::OcrLine>& lines, const QPoint& click) {
    NearestLine best;
    std::optional<std::pair<qint64, qint64>> best_score;
    for (const recognition::OcrLine& line : lines) {
        if (line.units.isEmpty()) continue;
        QRect box;
        for (const recognition::OcrUnit& unit : line.units) box = box.isNull() ? unit.rect : box.united(unit.rect);
        const qint64 dx = std::max({qint64(box.left()) - click.x(), qint64(0), qint64(click.x()) - box.right()});
        const qint64 dy = std::max({qint64(box.top()) - click.y(), qint64(0), qint64(click.y()) - box.bottom()});
        const std::pair<qint64, qint64> score{dx * dx + dy * dy, -qint64(box.width()) * box.height()};
        if (!best_score || score < *best_score) {
            best_score = score;
            best = {line.text, box};
        }
    }
    return best;
}

QList<recognition::OcrLine> read_box(const QImage& grab, const QRect& keep, const LayoutScan& scan) {
    QList<OcrLine> lines = cut_to(scan(grab, recognition::ScanLayout::Box), keep);
    for (OcrLine& line : lines)
        for (OcrUnit& unit : line.units) unit.rect.translate(-keep.topLeft());
    return lines;
}

NearestLine read_click(const QImage& grab, const QRect& keep, const QPoint& click, const LayoutScan& scan) {
    return nearest_line(cut_to(scan(grab, recognition::ScanLayout::Strip), keep), click);
}

}  // namespace sorvane::capture
