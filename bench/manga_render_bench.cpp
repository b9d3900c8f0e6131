// A 1654 x 2339 page with 20 speech bubbles of vertical Japanese, as the
// batch window keeps them. Every call is timed on its own: "first_ms" is the
// first call of the benchmark, "median_ms" the median of the rest. Pages
// rotate over several files so no decoder or file cache serves one page twice
// in a row.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImageReader>

#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "manga/manga_render.h"
#include "manga/manga_typeset.h"
#include "support/manga_pages.h"
#include "support/private_home.h"

using sorvane::manga::BatchLine;

namespace {

using sorvane::bench::kHeight;
using sorvane::bench::kPages;
using sorvane::bench::kWidth;
using sorvane::bench::Page;
using sorvane::bench::pages;

template <class Fn>
void timed(benchmark::State& state, Fn&& call) {
    std::vector<double> ms;
    int i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        call(pages()[std::size_t(i++ % kPages)]);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["first_ms"] = ms.front();
    std::vector<double> rest(ms.begin() + 1, ms.end());
    if (rest.empty()) return;
    std::nth_element(rest.begin(), rest.begin() + rest.size() / 2, rest.end());
    state.counters["median_ms"] = rest[rest.size() / 2];
}

QByteArray png_bytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

cv::Mat mask_of(const Page& page) {
    cv::Mat mask = cv::Mat::zeros(kHeight, kWidth, CV_8UC1);
    for (const BatchLine& line : page.lines) {
        const auto& r = line.rect;
        mask(cv::Rect(r[0] - 5, r[1] - 5, r[2] + 10, r[3] + 10) & cv::Rect(0, 0, kWidth, kHeight)).setTo(255);
    }
    return mask;
}

void BM_TypesetPage(benchmark::State& state) {
    timed(state, [](const Page& page) {
        benchmark::DoNotOptimize(sorvane::manga::render_typeset_image(page.path, page.lines));
    });
}
BENCHMARK(BM_TypesetPage)->Unit(benchmark::kMillisecond)->Iterations(13);

// Yardstick: the inpainting call alone on a decoded page and its mask.
void BM_InpaintOnly(benchmark::State& state) {
    std::vector<QImage> decoded;
    std::vector<cv::Mat> masks;
    for (const Page& page : pages()) {
        decoded.push_back(QImage(page.path).convertToFormat(QImage::Format_RGB888));
        masks.push_back(mask_of(page));
    }
    int i = 0;
    timed(state, [&](const Page&) {
        QImage& image = decoded[std::size_t(i % kPages)];
        const cv::Mat pixels(kHeight, kWidth, CV_8UC3, image.bits(), std::size_t(image.bytesPerLine()));
        cv::Mat out;
        cv::inpaint(pixels, masks[std::size_t(i++ % kPages)], out, 3.0, cv::INPAINT_TELEA);
        benchmark::DoNotOptimize(out.data);
    });
}
BENCHMARK(BM_InpaintOnly)->Unit(benchmark::kMillisecond)->Iterations(13);

// What export and upload pay per page.
void BM_PageImageToPng(benchmark::State& state) {
    timed(state, [](const Page& page) {
        benchmark::DoNotOptimize(png_bytes(sorvane::manga::render_page_image(page.path, page.lines)));
    });
}
BENCHMARK(BM_PageImageToPng)->Unit(benchmark::kMillisecond)->Iterations(13);

// Yardstick: decoding the page and encoding it as PNG, nothing drawn.
void BM_DecodeAndPngOnly(benchmark::State& state) {
    timed(state, [](const Page& page) { benchmark::DoNotOptimize(png_bytes(QImageReader(page.path).read())); });
}
BENCHMARK(BM_DecodeAndPngOnly)->Unit(benchmark::kMillisecond)->Iterations(13);

}  // namespace

int main(int argc, char** argv) {
    const sorvane::testing::PrivateHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    pages();
    if (const QByteArray dir = qgetenv("SORVANE2_BENCH_SAVE"); !dir.isEmpty()) {
        const QDir out(QString::fromLocal8Bit(dir));
        const Page& page = pages().front();
        QImage(page.path).save(out.filePath(QStringLiteral("page.png")));
        sorvane::manga::render_page_image(page.path, page.lines).save(out.filePath(QStringLiteral("badges.png")));
        sorvane::manga::render_typeset_image(page.path, page.lines).save(out.filePath(QStringLiteral("typeset.png")));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return home.finish(0);
}
