#include <stdexcept>

#include "recognition/paddle_ocr.h"

namespace sorvane::recognition {

// No Paddle OCR engine component is built into this program.
std::shared_ptr<PaddleOcrRunner> make_platform_paddle_ocr_runner() {
    throw std::runtime_error("no Paddle OCR engine component is available on this system");
}

}  // namespace sorvane::recognition
