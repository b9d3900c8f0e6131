#include <stdexcept>

#include "recognition/system_ocr.h"

namespace sorvane::recognition {

// Platforms without a system OCR engine built in.
std::shared_ptr<SystemOcrEngine> make_platform_system_ocr() {
    throw std::runtime_error("no system OCR engine is built into this program");
}

}  // namespace sorvane::recognition
