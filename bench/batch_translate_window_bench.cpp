// Selecting a page of a job in the Batch Translate window until the page
// viewer has painted it (fit mode, offscreen, the window shown at its usual
// 920 x 640). Rows rotate over four 1654 x 2339 JPEGs so no page is decoded
// from a warm pixmap. "first_ms" is picking the job, which shows its first
// page (the first of the process), "median_ms" the median of the rest. The
// yardstick decodes the same pages into a QPixmap and nothing else. Then a
// 20-page export, against decoding and writing the pages as PNG alone.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QListWidget>
#include <QPixmap>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/config.h"
#include "manga/batch_translate_window.h"
#include "manga/page_view.h"
#include "stores/batch_archive.h"
#include "support/manga_pages.h"
#include "support/paint_watch.h"
#include "support/private_home.h"

namespace {

namespace archive = sorvane::stores::batch_archive;
using sorvane::bench::kPages;
using sorvane::bench::pages;

double millis_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State& state, const std::vector<double>& ms) {
    state.counters["first_ms"] = ms.front();
    std::vector<double> rest(ms.begin() + 1, ms.end());
    if (rest.empty()) return;
    std::nth_element(rest.begin(), rest.begin() + rest.size() / 2, rest.end());
    state.counters["median_ms"] = rest[rest.size() / 2];
}

using sorvane::bench::PaintWatch;

void BM_PageSelectedToFirstPaint(benchmark::State& state) {
    const qint64 job = archive::create_job(QStringLiteral("/bench/job"), kPages);
    for (int i = 0; i < kPages; ++i) archive::add_page(job, pages()[std::size_t(i)].path, i, pages()[std::size_t(i)].lines);
    sorvane::core::Config cfg;
    sorvane::manga::BatchTranslateWindow window(cfg);
    window.show();
    PaintWatch watch;
    window.viewer()->page_view()->installEventFilter(&watch);
    QApplication::processEvents();
    std::vector<double> ms;
    int row = 0;
    for (auto _ : state) {
        watch.painted = false;
        const auto start = std::chrono::steady_clock::now();
        // The first time the job itself is picked, which shows its first page.
        if (row == 0) {
            window.jobs()->list()->setCurrentRow(0);
        } else {
            window.viewer()->page_list()->setCurrentRow(row % kPages);
        }
        ++row;
        while (!watch.painted && millis_since(start) < 10000) QApplication::processEvents();
        const double took = millis_since(start);
        ms.push_back(took);
        state.SetIterationTime(took / 1000.0);
    }
    report(state, ms);
    window.viewer()->page_view()->removeEventFilter(&watch);
    archive::delete_job(job);
}
BENCHMARK(BM_PageSelectedToFirstPaint)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(21);

void BM_DecodePixmapOnly(benchmark::State& state) {
    std::vector<double> ms;
    int i = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QPixmap pixmap(pages()[std::size_t(i++ % kPages)].path);
        benchmark::DoNotOptimize(pixmap.width());
        const double took = millis_since(start);
        ms.push_back(took);
        state.SetIterationTime(took / 1000.0);
    }
    report(state, ms);
}
BENCHMARK(BM_DecodePixmapOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(21);

constexpr int kExportPages = 20;

// Exporting a 20-page job (the four pages in turn) into its folder (under
// the run's own HOME), which the job list waits for; the folder opener is a
// no-op here.
void BM_ExportJob(benchmark::State& state) {
    const qint64 job = archive::create_job(QStringLiteral("/bench/export"), kExportPages);
    for (int i = 0; i < kExportPages; ++i) {
        const auto& page = pages()[std::size_t(i % kPages)];
        archive::add_page(job, page.path, i, page.lines);
    }
    sorvane::core::Config cfg;
    sorvane::manga::BatchTranslateServices services = sorvane::manga::BatchTranslateServices::installed();
    services.open_folder = [](const QString&) { return true; };
    sorvane::manga::BatchTranslateWindow window(cfg, nullptr, std::move(services));
    window.jobs()->list()->setCurrentRow(0);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        window.jobs()->export_current_job();
        const double took = millis_since(start);
        ms.push_back(took);
        state.SetIterationTime(took / 1000.0);
    }
    report(state, ms);
    archive::delete_job(job);
}
BENCHMARK(BM_ExportJob)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Yardstick: decoding the same 20 pages and encoding each as a PNG file.
void BM_DecodeAndWritePngOnly(benchmark::State& state) {
    QTemporaryDir out;
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kExportPages; ++i)
            QImage(pages()[std::size_t(i % kPages)].path).save(out.filePath(QStringLiteral("%1.png").arg(i)), "PNG");
        const double took = millis_since(start);
        ms.push_back(took);
        state.SetIterationTime(took / 1000.0);
    }
    report(state, ms);
}
BENCHMARK(BM_DecodeAndWritePngOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    // A data folder of its own, so the archive holds only this run's job, and
    // a HOME of its own, which the export folder follows.
    const sorvane::testing::PrivateHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    pages();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return home.finish(0);
}
