#pragma once

#include <QImage>
#include <QString>
#include <vector>

#include "stores/batch_archive.h"

class QPainter;
class QRect;

// Typeset pages: the Japanese painted out of every block by inpainting and
// each translation set into its block, shrinking the font until it fits.
// Real per-page work, meant for a worker thread.
namespace sorvane::manga {

// The page at its native size as RGB888 (an alpha channel is dropped, not
// composited), every block erased and the translations drawn in reading
// order. A file that cannot be decoded raises core::FileError; errors of
// OpenCV or of memory reach the caller too.
QImage render_typeset_image(const QString& file_path, const std::vector<stores::batch_archive::BatchLine>& lines);

namespace detail {

// Draws `text` from rect's top-left (+4 px) in black, from half the rect's
// height (28 pt at most) down to 9 pt until it fits the height; at 9 pt it
// runs on below the block. Returns the point size used.
int fit_and_draw(QPainter& painter, const QString& text, const QRect& rect);

}  // namespace detail
}  // namespace sorvane::manga
