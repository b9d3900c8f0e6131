#include "recognition/lanczos.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <numbers>
#include <system_error>
#include <thread>
#include <vector>

namespace sorvane::recognition {

namespace {

constexpr double kLobes = 3.0;

// A resampling filter: its kernel and the half-width where it reaches zero.
struct Filter {
    double (*kernel)(double);
    double support;
};

double sinc(double x) {
    if (x == 0.0) return 1.0;
    const double px = x * std::numbers::pi;
    return std::sin(px) / px;
}

double lanczos3(double x) { return (x >= -kLobes && x < kLobes) ? sinc(x) * sinc(x / kLobes) : 0.0; }

double triangle(double x) {
    x = std::abs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

constexpr Filter kLanczos3{lanczos3, kLobes};
constexpr Filter kBilinear{triangle, 1.0};

// The taps of one output coordinate: the first source index and the weights
// of the source samples from there on.
struct Taps {
    int first = 0;
    std::vector<float> weights;
};

std::vector<Taps> compute_taps(const Filter& filter, int in_size, int out_size) {
    const double scale = double(in_size) / out_size;
    const double filter_scale = std::max(scale, 1.0);
    const double support = filter.support * filter_scale;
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
            const double v = filter.kernel((x - center + 0.5) / filter_scale);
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

size_t worker_slots() { return std::max(1u, std::min(8u, std::thread::hardware_concurrency())); }

// Runs fn(begin, end, slot) over row ranges on a few threads when the work is
// big enough to pay for them; slot < worker_slots() tells each concurrent
// caller its own scratch buffer. fn must not throw: everything it needs is
// allocated before the threads start.
template <class Fn>
void for_row_ranges(int rows, size_t work_per_row, Fn fn) {
    constexpr size_t kMinWorkPerThread = 1u << 18;
    const size_t cores = worker_slots();
    const size_t threads = std::clamp<size_t>(size_t(rows) * work_per_row / kMinWorkPerThread, 1, cores);
    if (threads <= 1) {
        fn(0, rows, 0);
        return;
    }
    std::vector<std::thread> pool;
    pool.reserve(threads - 1);
    const int chunk = int((size_t(rows) + threads - 1) / threads);
    std::vector<std::pair<int, int>> leftover;
    for (size_t t = 1; t < threads; ++t) {
        const int begin = std::min(rows, int(t) * chunk), end = std::min(rows, begin + chunk);
        try {
            pool.emplace_back([=] { fn(begin, end, t); });
        } catch (const std::system_error&) {
            leftover.emplace_back(begin, end);  // no thread to spare: do it here
        }
    }
    fn(0, std::min(rows, chunk), 0);
    for (auto [begin, end] : leftover) fn(begin, end, 0);
    for (std::thread& thread : pool) thread.join();
}

QImage resize_with(const Filter& filter, const QImage& image, QSize size) {
    if (image.isNull() || size.isEmpty()) return {};

    QImage src;
    if (image.format() == QImage::Format_Grayscale8)
        src = image;
    else if (image.hasAlphaChannel())
        src = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    else
        src = image.convertToFormat(QImage::Format_RGB888);
    if (src.isNull()) throw std::bad_alloc();
    const int channels = src.format() == QImage::Format_Grayscale8 ? 1 : src.format() == QImage::Format_RGB888 ? 3 : 4;

    const int in_w = src.width(), in_h = src.height();
    const int out_w = size.width(), out_h = size.height();
    const std::vector<Taps> xtaps = compute_taps(filter, in_w, out_w);
    const std::vector<Taps> ytaps = compute_taps(filter, in_h, out_h);

    // Horizontal pass into an 8-bit buffer, then the vertical pass; both
    // split by rows across threads.
    const size_t mid_stride = size_t(out_w) * channels;
    std::vector<uint8_t> mid(mid_stride * in_h);
    for_row_ranges(in_h, mid_stride * 6, [&](int begin, int end, size_t) {
        float acc[4];
        for (int y = begin; y < end; ++y) {
            const uint8_t* in = src.constScanLine(y);
            uint8_t* out = mid.data() + mid_stride * y;
            for (int x = 0; x < out_w; ++x) {
                const Taps& t = xtaps[x];
                std::fill(acc, acc + channels, 0.0f);
                const uint8_t* p = in + size_t(t.first) * channels;
                for (float w : t.weights) {
                    for (int c = 0; c < channels; ++c) acc[c] += w * p[c];
                    p += channels;
                }
                for (int c = 0; c < channels; ++c) out[size_t(x) * channels + c] = clip8(acc[c]);
            }
        }
    });

    QImage result(out_w, out_h, src.format());
    // A failed allocation must not pass for an image without text.
    if (result.isNull()) throw std::bad_alloc();
    uint8_t* out_bits = result.bits();
    const size_t out_stride = size_t(result.bytesPerLine());
    std::vector<std::vector<float>> rows(worker_slots(), std::vector<float>(mid_stride));
    for_row_ranges(out_h, mid_stride * 6, [&](int begin, int end, size_t slot) {
        std::vector<float>& row = rows[slot];
        for (int y = begin; y < end; ++y) {
            const Taps& t = ytaps[y];
            std::fill(row.begin(), row.end(), 0.0f);
            for (size_t k = 0; k < t.weights.size(); ++k) {
                const float w = t.weights[k];
                const uint8_t* in = mid.data() + mid_stride * (t.first + k);
                for (size_t i = 0; i < mid_stride; ++i) row[i] += w * in[i];
            }
            uint8_t* out = out_bits + out_stride * y;
            for (size_t i = 0; i < mid_stride; ++i) out[i] = clip8(row[i]);
        }
    });
    return result;
}

}  // namespace

QImage resize_lanczos3(const QImage& image, QSize size) { return resize_with(kLanczos3, image, size); }

QImage resize_bilinear(const QImage& image, QSize size) { return resize_with(kBilinear, image, size); }

}  // namespace sorvane::recognition
