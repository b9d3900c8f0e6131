#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/error.h"

// Finds the text on a whole manga page: a detector model marks the regions
// of speech-bubble and free text, each region is cut into its lines or
// columns, and the regions come back in manga reading order.
namespace sorvane::recognition {

// The detector's failures, worded to be shown to the user. A wrapped
// lower-level failure is kept as the nested exception.
class DetectorError : public sorvane::Error {
public:
    using sorvane::Error::Error;
};

// A box in page pixels: x0/y0 are the first column and row inside, x1/y1 one
// past the last.
struct PixelBox {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    int width() const { return x1 - x0; }
    int height() const { return y1 - y0; }
    bool operator==(const PixelBox&) const = default;
};

// One line (or column) of text on the page and its pixels in RGB, ready for
// the manga OCR model.
struct DetectedLine {
    PixelBox rect;
    QImage crop;
};

// One text region, in practice one speech bubble; its lines in reading order.
struct DetectedBlock {
    bool vertical = false;
    QList<DetectedLine> lines;
};

// The model file that ships with the program.
QString model_path();  // MODEL_PATH

// Whether the model file is there; false means a broken installation.
// Takes no lock and never fails.
bool is_available();

// The page's text blocks in reading order, each with at least one line.
// Throws DetectorError for a missing or unusable model or a failed run;
// an unusable image throws what the conversion throws.
QList<DetectedBlock> detect_blocks(const QImage& page);

// One tensor of the model's answer, values in row-major order.
struct DetectorTensor {
    std::vector<std::int64_t> shape;
    std::vector<double> values;
};

// An inference session on the detector model. run() is only called under the
// detector's lock, one run at a time.
class DetectorSession {
public:
    virtual ~DetectorSession() = default;

    // "images": 1×3×640×640 float planes in R, G, B order, values 0..1;
    // "orig_target_sizes": the page's width and height before the resize.
    // Returns every output of the model, in the model's own output order.
    virtual std::vector<DetectorTensor> run(const std::vector<float>& images, std::int64_t width,
                                            std::int64_t height) = 0;
};

// Creates a session from a model file, with `threads` threads for the work
// inside one operator. Throws on failure.
using DetectorSessionFactory = std::function<std::shared_ptr<DetectorSession>(const QString& model_path, int threads)>;

// The CPU backend: the ONNX model run through OpenCV's dnn module.
std::shared_ptr<DetectorSession> make_opencv_detector_session(const QString& model_path, int threads);

namespace detail {

// The shared session, created on first use. Throws DetectorError.
std::shared_ptr<DetectorSession> get_session();

// The page's text regions as padded boxes inside the page, in the model's
// order. Throws DetectorError.
std::vector<PixelBox> detect_regions(const QImage& page);

// Points the detector at another model file and session factory and drops
// the current session; an empty path and factory restore the shipped model
// and the OpenCV backend. For tests.
void override_detector(const QString& model_path, DetectorSessionFactory factory);

}  // namespace detail

}  // namespace sorvane::recognition
