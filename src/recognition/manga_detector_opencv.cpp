// The detector session on the CPU: the ONNX model run by OpenCV's dnn module.
#include <QFile>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "recognition/manga_detector.h"

namespace sorvane::recognition {

namespace {

// Turns an ONNX file into a session that answers in the model's declared output order. On
// construction the file's bytes are used twice: a small reader walks them to collect the output
// names, then OpenCV builds the network from the same bytes. Each run wraps the pixel planes and
// the page size as two named inputs, forwards the network asking for those stored names, and
// copies the results into plain tensors of doubles. Every failure found here leaves as a standard
// exception.
constexpr int kSide = 640;

// Just enough of the protocol-buffer wire format to read the names of a
// model's graph outputs in their declared order: OpenCV hands outputs back
// in its own layer order, not the model's.
class WireReader {
public:
    // Borrows the bytes without copying them, so the buffer must outlive this reader and every
    // reader that bytes() carves out of it.
    WireReader(const char* data, size_t size) : p_(data), end_(data + size) {}

    bool at_end() const { return p_ >= end_; }

    // Each byte carries seven bits, lowest group first, and its high bit says another byte
    // follows: AC 02 gives 44 + (2 << 7) = 300. A tenth byte that still asks for more is rejected,
    // which bounds the loop.
    std::uint64_t varint() {
        std::uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (p_ >= end_) throw std::runtime_error("the model file is truncated");
            const auto byte = static_cast<unsigned char>(*p_++);
            value |= std::uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return value;
        }
        throw std::runtime_error("the model file is malformed");
    }

    // Reads one field's key; the payload is then read with bytes() or skipped.
    std::pair<std::uint64_t, int> key() {
        // The low three bits are the wire type and the rest is the field number: 0x3A (58) splits
        // into field 7, type 2.
        const std::uint64_t k = varint();
        return {k >> 3, int(k & 7)};
    }

    // Hands out a reader limited to the payload and moves this one past it, so a nested message
    // can be left half read without upsetting the outer position.
    WireReader bytes() {
        const std::uint64_t size = varint();
        // Compared as a 64-bit number before the narrowing and the pointer move, so an oversized
        // length throws instead of running past the end.
        if (size > std::uint64_t(end_ - p_)) throw std::runtime_error("the model file is truncated");
        WireReader inner(p_, size_t(size));
        p_ += size;
        return inner;
    }

    std::string text() {
        WireReader inner = bytes();
        return std::string(inner.p_, inner.end_);
    }

    // Must consume exactly the field's payload, or the next key() would start in the middle of a
    // value. Types outside these four throw, as their length is not known here.
    void skip(int wire_type) {
        switch (wire_type) {
            case 0:
                varint();
                break;
            case 1:
                advance(8);
                break;
            case 2:
                bytes();
                break;
            case 5:
                advance(4);
                break;
            default:
                throw std::runtime_error("the model file is malformed");
        }
    }

private:
    void advance(size_t n) {
        if (n > size_t(end_ - p_)) throw std::runtime_error("the model file is truncated");
        p_ += n;
    }

    const char* p_;
    const char* end_;
};

constexpr std::uint64_t kModelGraph = 7;     // ModelProto.graph
constexpr std::uint64_t kGraphOutput = 12;   // GraphProto.output
constexpr std::uint64_t kValueInfoName = 1;  // ValueInfoProto.name

// Descends file, graph, output entry, skipping every other field at each level. An entry without a
// name adds nothing, and damaged data throws from the reader.
std::vector<std::string> graph_output_names(const QByteArray& model) {
    std::vector<std::string> names;
    WireReader file(model.constData(), size_t(model.size()));
    while (!file.at_end()) {
        const auto [field, type] = file.key();
        if (field != kModelGraph || type != 2) {
            file.skip(type);
            continue;
        }
        WireReader graph = file.bytes();
        while (!graph.at_end()) {
            const auto [gfield, gtype] = graph.key();
            if (gfield != kGraphOutput || gtype != 2) {
                graph.skip(gtype);
                continue;
            }
            WireReader info = graph.bytes();
            while (!info.at_end()) {
                const auto [ifield, itype] = info.key();
                if (ifield == kValueInfoName && itype == 2)
                    names.push_back(info.text());
                else
                    info.skip(itype);
            }
        }
    }
    return names;
}

DetectorTensor to_tensor(const cv::Mat& m) {
    DetectorTensor t;
    for (int i = 0; i < m.dims; ++i) t.shape.push_back(m.size[i]);
    cv::Mat values;
    m.convertTo(values, CV_64F);
    // The copy below takes total() doubles in one stretch, which needs rows without gaps between
    // them.
    if (!values.isContinuous()) values = values.clone();
    const double* begin = values.ptr<double>();
    t.values.assign(begin, begin + values.total());
    return t;
}

class OpenCvDetectorSession : public DetectorSession {
public:
    OpenCvDetectorSession(const QString& model_path, int threads) {
        QFile file(model_path);
        if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error(file.errorString().toStdString());
        const QByteArray model = file.readAll();
        outputs_ = graph_output_names(model);
        if (outputs_.empty()) throw std::runtime_error("the model declares no outputs");
        net_ = cv::dnn::readNetFromONNX(model.constData(), size_t(model.size()));
        if (net_.empty()) throw std::runtime_error("OpenCV could not read the model");
        net_.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net_.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        // OpenCV has one thread setting for the whole process.
        cv::setNumThreads(threads);
    }

    std::vector<DetectorTensor> run(const std::vector<float>& images, std::int64_t width,
                                    std::int64_t height) override {
        if (images.size() != size_t(3) * kSide * kSide)
            throw std::invalid_argument("the model input has the wrong size");
        const int shape[4] = {1, 3, kSide, kSide};
        // Wraps the caller's vector without copying; the cast is there because cv::Mat takes a
        // non-const pointer.
        const cv::Mat blob(4, shape, CV_32F, const_cast<float*>(images.data()));
        // OpenCV feeds every input as float; page sizes are exact in float.
        const cv::Mat sizes = (cv::Mat_<float>(1, 2) << float(width), float(height));
        net_.setInput(blob, "images");
        net_.setInput(sizes, "orig_target_sizes");
        std::vector<cv::Mat> results;
        // Results arrive in the order of the requested names, which is what keeps the declared
        // order.
        net_.forward(results, outputs_);
        std::vector<DetectorTensor> tensors;
        tensors.reserve(results.size());
        for (const cv::Mat& m : results) tensors.push_back(to_tensor(m));
        return tensors;
    }

private:
    // Holds the inputs between setInput and forward, so overlapping runs would mix their pages.
    cv::dnn::Net net_;
    std::vector<std::string> outputs_;
};

}  // namespace

std::shared_ptr<DetectorSession> make_opencv_detector_session(const QString& model_path, int threads) {
    return std::make_shared<OpenCvDetectorSession>(model_path, threads);
}

}  // namespace sorvane::recognition
