#include "capture/scan_crops.h"

#include <QPainter>
#include <QRectF>
#include <QRegion>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "recognition/text_look.h"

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

// The cells of a fragment's characters: its box shared out evenly along the
// line's longer side (Japanese glyphs are about square, so a line taller than
// wide runs downwards). The line's shape decides, not the fragment's: a word
// of two glyphs whose box also took in the edge of a plate is taller than
// wide, yet runs across with its line.
std::vector<QRectF> cells_of(const OcrUnit& unit, qsizetype count, bool down) {
    std::vector<QRectF> cells;
    const QRectF box(unit.rect);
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
        QRect extent;
        for (const OcrUnit& unit : line.units) extent |= unit.rect;
        const bool line_down = extent.height() > extent.width();
        for (const OcrUnit& unit : line.units) {
            const QList<uint> chars = unit.text.toUcs4();
            if (chars.isEmpty()) {
                if (keep.contains(unit.rect.center())) cut.units.append(unit);
                continue;
            }
            const bool down = line.units.size() > 1 ? line_down : unit.rect.height() > unit.rect.width();
            const std::vector<QRectF> cells = cells_of(unit, chars.size(), down);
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

namespace {

// The grab with what lies more than a glyph beyond the marked box painted
// over in the box's own middle colour. The room around the box is there for
// a glyph its edge runs through; further out lies the scene around a panel,
// whose shapes would be read as text and would throw the glyph size off.
QImage quiet_surround(const QImage& grab, const QRect& keep) {
    const QRect marked = keep.intersected(grab.rect());
    if (marked.isEmpty()) return grab;
    const QImage inside = grab.copy(marked).convertToFormat(QImage::Format_RGB888);
    const recognition::TextLook look = recognition::look_at_text(inside.convertToFormat(QImage::Format_Grayscale8));
    const int reach = int(std::ceil(look.glyph_px.value_or(16)));
    const QRect open = marked.adjusted(-reach, -reach, reach, reach);
    if (open.contains(grab.rect())) return grab;
    std::array<std::array<qint64, 256>, 3> histogram{};
    for (int y = 0; y < inside.height(); ++y) {
        const uchar* row = inside.constScanLine(y);
        for (int x = 0; x < inside.width(); ++x)
            for (int c = 0; c < 3; ++c) ++histogram[std::size_t(c)][row[3 * x + c]];
    }
    int middle[3] = {0, 0, 0};
    const qint64 half = qint64(inside.width()) * inside.height() / 2;
    for (int c = 0; c < 3; ++c) {
        qint64 seen = 0;
        while (middle[c] < 255 && (seen += histogram[std::size_t(c)][std::size_t(middle[c])]) <= half) ++middle[c];
    }
    QImage out = grab.convertToFormat(QImage::Format_RGB888);
    const QRegion outside = QRegion(out.rect()) - QRegion(open);
    QPainter painter(&out);
    for (const QRect& r : outside) painter.fillRect(r, QColor(middle[0], middle[1], middle[2]));
    return out;
}

}  // namespace

QList<recognition::OcrLine> read_box(const QImage& grab, const QRect& keep, const LayoutScan& scan) {
    QList<OcrLine> lines = cut_to(scan(quiet_surround(grab, keep), recognition::ScanLayout::Box), keep);
    for (OcrLine& line : lines)
        for (OcrUnit& unit : line.units) unit.rect.translate(-keep.topLeft());
    return lines;
}

NearestLine read_click(const QImage& grab, const QRect& keep, const QPoint& click, const LayoutScan& scan) {
    return nearest_line(cut_to(scan(grab, recognition::ScanLayout::Strip), keep), click);
}

}  // namespace sorvane::capture
