#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

#include "recognition/ocr.h"

// What the overlay grabs around a dialogue box or a click, and how the lines
// read from that grab are cut back to what the user marked.
namespace sorvane::capture {

// The area to grab (overlay pixels) and, inside the grab, the part the user
// marked (grab pixels, the grab's top-left being 0, 0).
struct CropPlan {
    QRect grab;
    QRect keep;
};

// A dialogue box and a click's box: the grab is the box itself.
CropPlan plan_box_grab(const QRect& box, const QRect& bounds);
CropPlan plan_click_grab(const QRect& box, const QRect& bounds);

// The line nearest a click and its box; "" and no box when no line has a
// fragment.
struct NearestLine {
    QString text;
    std::optional<QRect> box;
};

// The line with the smallest squared distance from `click` to its box (the
// union of its fragments, inclusive edges), the larger box among equally
// near ones and the earlier line on a full tie.
NearestLine nearest_line(const QList<recognition::OcrLine>& lines, const QPoint& click);

using LayoutScan = std::function<QList<recognition::OcrLine>(const QImage& image, recognition::ScanLayout layout)>;

// The lines of a dialogue box: `grab` read as a box, cut to `keep`, boxes
// relative to `keep`'s top-left.
QList<recognition::OcrLine> read_box(const QImage& grab, const QRect& keep, const LayoutScan& scan);

// The line of a click at `click` (grab pixels) within `keep`; its box in grab
// pixels.
NearestLine read_click(const QImage& grab, const QRect& keep, const QPoint& click, const LayoutScan& scan);

}  // namespace sorvane::capture
