// The manga OCR model and Paddle OCR are not part of this build yet: their
// entry points report that the engine isn't installed.
#include "recognition/ocr.h"

namespace sorvane::recognition {

QString recognize_manga(const QImage&) { throw OcrError("manga-ocr isn't installed."); }

QString recognize_paddle(const QImage&, const QString&) {
    throw OcrError("PaddleOCR isn't installed \u2014 install it from Settings > Click Lookup.");
}

namespace detail {

QList<OcrLine> scan_lines_paddle(const QImage&, const QString&) {
    throw OcrError("PaddleOCR isn't installed \u2014 install it from Settings > Click Lookup.");
}

}  // namespace detail

}  // namespace sorvane::recognition
