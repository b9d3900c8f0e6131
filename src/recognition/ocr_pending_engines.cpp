// Paddle OCR is not part of this build yet: its entry points report that the
// engine isn't installed.
#include "recognition/ocr.h"

namespace sorvane::recognition {

QString recognize_paddle(const QImage&, const QString&) {
    throw OcrError("PaddleOCR isn't installed \u2014 install it from Settings > Click Lookup.");
}

namespace detail {

QList<OcrLine> scan_lines_paddle(const QImage&, const QString&) {
    throw OcrError("PaddleOCR isn't installed \u2014 install it from Settings > Click Lookup.");
}

}  // namespace detail

}  // namespace sorvane::recognition
