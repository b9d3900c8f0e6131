#include <stdexcept>

#include "core/addons.h"
#include "recognition/manga_ocr.h"

namespace sorvane::recognition {

// No manga OCR runner is built into this program.
std::shared_ptr<MangaOcrRunner> make_platform_manga_ocr_runner() {
    throw std::runtime_error(core::engine_unavailable_text(QString::fromLatin1(core::MANGA_OCR_ENGINE)).toStdString());
}

}  // namespace sorvane::recognition
