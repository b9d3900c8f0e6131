#pragma once

#include <QImage>
#include <QString>
#include <vector>

#include "stores/batch_archive.h"

class QFont;
class QPainter;
class QRect;

// Drawing of archived manga pages: the order every view numbers a page's
// text blocks in, the numbered badge that marks a block, and the full-size
// page with its badges. Stateless; safe on any thread (only a highlighted
// badge reads the theme, which the viewer does on the GUI thread).
namespace sorvane::manga {

using stores::batch_archive::BatchLine;

// Top to bottom in 100 px bands of the block's top edge (half to even), right
// to left within a band; equal keys keep their stored order.
std::vector<BatchLine> reading_order(const std::vector<BatchLine>& lines);

// A filled circle of 20 px centred on rect's top-left corner with `number` in
// white. The painter keeps the font, a white pen and the badge brush.
void draw_number_badge(QPainter& painter, const QRect& rect, int number, const QFont& font, bool highlighted);

// Pages are read whole, up to this many pixels (10000 × 10000, say); a
// larger image is refused with a message that says so.
inline constexpr qint64 kMaxPagePixels = 100'000'000;

// Reads a page image file at its native size. A null image, with the reason
// in `error` when given, for a missing or unreadable file or one larger
// than kMaxPagePixels.
QImage read_page_file(const QString& file_path, QString* error = nullptr);

// The page at its native size on white (ARGB32) with badges 1..n in reading
// order. A missing or unreadable file gives a null image, not an error.
QImage render_page_image(const QString& file_path, const std::vector<BatchLine>& lines);

}  // namespace sorvane::manga
