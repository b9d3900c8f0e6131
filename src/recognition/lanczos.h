#pragma once

#include <QImage>
#include <QSize>

namespace sorvane::recognition {

// Resizes with a three-lobe Lanczos filter, the way common image libraries do
// it: each output pixel is centred on its source position, the kernel is
// widened by the scale when shrinking, and weights that fall outside the
// image are dropped and the rest renormalised (no edge replication).
// Qt's smooth scaling is bilinear, which blurs glyph edges on enlargement.
//
// Grayscale8 stays Grayscale8; images with alpha come back as
// RGBA8888_Premultiplied; everything else comes back as RGB888.
// A null image or an empty target size gives a null image; running out of
// memory throws std::bad_alloc.
QImage resize_lanczos3(const QImage& image, QSize size);

// The same resampling with a bilinear (triangle) filter; when shrinking, the
// filter widens too, so a page shrunk for a model keeps its thin strokes.
QImage resize_bilinear(const QImage& image, QSize size);

}  // namespace sorvane::recognition
