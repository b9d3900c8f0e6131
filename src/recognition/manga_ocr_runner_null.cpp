#include <stdexcept>

#include "recognition/manga_ocr.h"

namespace sorvane::recognition {

// No manga OCR runner is built into this program.
std::shared_ptr<MangaOcrRunner> make_platform_manga_ocr_runner() {
    throw std::runtime_error("no manga OCR runner is available on this system");
}

}  // namespace sorvane::recognition
