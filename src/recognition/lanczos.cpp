#include "recognition/lanczos.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace sorvane::recognition {

namespace {

constexpr double kLobes = 3.0;

double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double px = x * std::numbers::pi;
    return std::sin(px) / px;
}

double lanczos3(double x) { return (x >= -kLobes && x < kLobes) ? sinc(x) * sinc(x / kLobes) : 0.0; }

// The taps of one output coordinate: the first source index and the weights
// of the source samples from there on.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Taps> compute_taps(int in_size, int out_size) {
    const double scale = double(in_size) / out_size;
    const double filter_scale = std::max(scale, 1.0);
    const double support = kLobes * filter_scale;
    std::vector<Taps> taps(out_size);
    for (int out = 0; out < out_size; ++out) {
        const double center = (out + 0.5) * scale;
        // Truncation toward zero, then clamping, as the reference resizers do.
        const int lo = std::max(int(center - support + 0.5), 0);
        const int hi = std::min(int(center + support + 0.5), in_size);
        Taps& t = taps[out];
        t.first = lo;
        double total = 0.0;
        std::vector<double> w;
        w.reserve(std::max(hi - lo, 0));
        for (int x = lo; x < hi; ++x) {
            const double v = lanczos3((x - center + 0.5) / filter_scale);
            w.push_back(v);
            total += v;
        }
        t.weights.resize(w.size());
        for (size_t i = 0; i < w.size(); ++i) t.weights[i] = float(total != 0.0 ? w[i] / total : w[i]);
    }
    return taps;
}

inline uint8_t clip8(float v) {
    if (v <= 0.0f) return 0;
    if (v >= 255.0f) return 255;
    return uint8_t(std::lrint(v));
}

}  // namespace

QImage resize_lanczos3(const QImage& image, QSize size) {
    if (image.isNull() || size.isEmpty()) return {};

    QImage src;
    if (image.format() == QImage::Format_Grayscale8)
        src = image;
    else if (image.hasAlphaChannel())
        src = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    else
        src = image.convertToFormat(QImage::Format_RGB888);
    const int channels = src.format() == QImage::Format_Grayscale8 ? 1 : src.format() == QImage::Format_RGB888 ? 3 : 4;

    const int in_w = src.width(), in_h = src.height();
    const int out_w = size.width(), out_h = size.height();
    const std::vector<Taps> xtaps = compute_taps(in_w, out_w);
    const std::vector<Taps> ytaps = compute_taps(in_h, out_h);

    // Horizontal pass into an 8-bit buffer of in_h rows; only the rows the
    // vertical pass reads are needed, and with clamped windows that is all.
    const size_t mid_stride = size_t(out_w) * channels;
    std::vector<uint8_t> mid(mid_stride * in_h);
    std::vector<float> acc(channels);
    for (int y = 0; y < in_h; ++y) {
        const uint8_t* in = src.constScanLine(y);
        uint8_t* out = mid.data() + mid_stride * y;
        for (int x = 0; x < out_w; ++x) {
            const Taps& t = xtaps[x];
            std::fill(acc.begin(), acc.end(), 0.0f);
            const uint8_t* p = in + size_t(t.first) * channels;
            for (float w : t.weights) {
                for (int c = 0; c < channels; ++c) acc[c] += w * p[c];
                p += channels;
            }
            for (int c = 0; c < channels; ++c) out[size_t(x) * channels + c] = clip8(acc[c]);
        }
    }

    QImage result(out_w, out_h, src.format());
    if (result.isNull()) return {};
    std::vector<float> row(mid_stride);
    for (int y = 0; y < out_h; ++y) {
        const Taps& t = ytaps[y];
        std::fill(row.begin(), row.end(), 0.0f);
        for (size_t k = 0; k < t.weights.size(); ++k) {
            const float w = t.weights[k];
            const uint8_t* in = mid.data() + mid_stride * (t.first + k);
            for (size_t i = 0; i < mid_stride; ++i) row[i] += w * in[i];
        }
        uint8_t* out = result.scanLine(y);
        for (size_t i = 0; i < mid_stride; ++i) out[i] = clip8(row[i]);
    }
    return result;
}

}  // namespace sorvane::recognition
