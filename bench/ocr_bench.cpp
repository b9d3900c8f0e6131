// scan_lines on a screenshot-sized image with a few lines of Japanese: the
// steady state in this process, and in fresh child processes the first scan
// of a process and the peak resident memory of one 3840x2160 scan; and the
// first scan after the idle release let the engine go.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

#include "recognition/lanczos.h"
#include "recognition/ocr.h"
#include "recognition/system_ocr.h"
#include "support/private_home.h"

using namespace sorvane::recognition;

namespace {

// A game-like 1280x720 frame: a gradient scene, a chapter title and a
// dialogue box with three lines of text.
QImage screenshot(int scale = 1) {
    QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"));
    QImage image(1280 * scale, 720 * scale, QImage::Format_RGB888);
    QPainter p(&image);
    p.scale(scale, scale);
    QLinearGradient sky(0, 0, 0, 720);
    sky.setColorAt(0, QColor(70, 110, 170));
    sky.setColorAt(1, QColor(200, 170, 120));
    p.fillRect(image.rect(), sky);
    p.fillRect(QRect(100, 300, 220, 200), QColor(60, 80, 60));
    p.fillRect(QRect(900, 250, 260, 260), QColor(110, 70, 60));

    QFont title(QStringLiteral("Noto Sans CJK JP"));
    title.setPixelSize(28);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QPoint(40, 60), QStringLiteral("第一章　始まりの町"));

    p.fillRect(QRect(60, 500, 1160, 190), QColor(20, 20, 40, 210));
    QFont body(QStringLiteral("Noto Sans CJK JP"));
    body.setPixelSize(24);
    p.setFont(body);
    const QString lines[] = {QStringLiteral("今日はとても良い天気ですね。"),
                             QStringLiteral("明日の朝、駅の前で会いましょう。"),
                             QStringLiteral("この物語はまだ始まったばかりです。")};
    int y = 550;
    for (const QString& line : lines) {
        p.drawText(QPoint(100, y), line);
        y += 44;
    }
    p.end();
    return image;
}

const QImage& frame() {
    static const QImage image = screenshot();
    return image;
}

void BM_ScanLines(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(scan_lines(frame()));
}
BENCHMARK(BM_ScanLines)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(7)->ReportAggregatesOnly(true);

// The first scan after the idle release let the engine go (it loads again),
// beside a scan with the engine still loaded, each timed once per round.
void BM_ScanAfterEngineRelease(benchmark::State& state) {
    const auto engine = sorvane::recognition::bound_system_ocr();
    std::vector<double> loaded, reloaded;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        benchmark::DoNotOptimize(scan_lines(frame()));
        loaded.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!engine || !engine->release_idle(0)) {
            state.SkipWithError("no engine was released");
            return;
        }
        t.restart();
        benchmark::DoNotOptimize(scan_lines(frame()));
        reloaded.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(loaded.begin(), loaded.end());
    std::sort(reloaded.begin(), reloaded.end());
    state.counters["loaded_median_ms"] = loaded[loaded.size() / 2];
    state.counters["after_release_median_ms"] = reloaded[reloaded.size() / 2];
}
BENCHMARK(BM_ScanAfterEngineRelease)->Unit(benchmark::kMillisecond)->Iterations(5);

// Runs this program with `flag` in a fresh process; the number it prints.
double child_figure(const char* flag) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(flag)});
    if (!child.waitForFinished(120000) || child.exitCode() != 0) return -1;
    return child.readAllStandardOutput().trimmed().toDouble();
}

void BM_FirstScanOfProcess(benchmark::State& state) {
    for (auto _ : state) {
        const double ms = child_figure("--first-scan");
        if (ms < 0) {
            state.SkipWithError("the child scan failed");
            return;
        }
        state.SetIterationTime(ms / 1000.0);
    }
}
BENCHMARK(BM_FirstScanOfProcess)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_Scan4KPeakMemory(benchmark::State& state) {
    double mib = 0;
    for (auto _ : state) mib = child_figure("--peak-4k");
    if (mib < 0) state.SkipWithError("the child scan failed");
    state.counters["peak_rss_MiB"] = mib;
}
BENCHMARK(BM_Scan4KPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// The enlargement alone, to show its share of a scan.
void BM_Upscale(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(resize_lanczos3(frame(), frame().size() * 3));
}
BENCHMARK(BM_Upscale)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    const sorvane::testing::PrivateHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--first-scan") == 0) {
        const QImage& image = frame();
        QElapsedTimer t;
        t.start();
        scan_lines(image);
        std::printf("%.1f\n", double(t.nsecsElapsed()) / 1e6);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--peak-4k") == 0) {
        scan_lines(screenshot(3));
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("%.1f\n", double(usage.ru_maxrss) / 1024.0);
        return 0;
    }
    // Load the engine once so the figures show scans, not model loading.
    for (const OcrLine& line : scan_lines(frame())) std::fprintf(stderr, "%s\n", qPrintable(line.text));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return home.finish(0);
}
