// How well and how fast the program reads screen text, beside Tesseract
// called plainly (automatic page segmentation, the image as it is) on the
// same images in the same run.
//
// BM_Accuracy/<kind>: the character error rate (edit distance over the
// truth's length, in code points after NFKC, blanks left out) of the
// program's own path for that kind of image — scan_lines for a screen, the
// dialogue-box scan for a VN box, the Free Click read for a click — and of
// the yardstick on the area the user marked. Counters: program_cer_pct,
// yardstick_cer_pct, chars.
// BM_DenseScreen/{program,yardstick}: one 1280x720 screenshot of a window
// with 300 to 360 characters, other text every iteration; first_ms is the
// process's first scan (engine loading included), median_ms the steady
// state of the rest.
//
// A quick run for a smoke test: --benchmark_filter='dark on light 14 px'
// with OCR_BENCH_SAMPLES=2.
//
// The table is printed again at the end, one row per kind.
#include <benchmark/benchmark.h>
#include <tesseract/baseapi.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "capture/overlay_workers.h"
#include "capture/scan_crops.h"
#include "recognition/ocr.h"
#include "support/ocr_corpus.h"
#include "support/private_home.h"

using sorvane::bench::OcrKind;
using sorvane::bench::OcrPath;
using sorvane::bench::OcrSample;
namespace recognition = sorvane::recognition;
namespace capture = sorvane::capture;

namespace {

QList<uint> comparable(const QString& text) {
    QList<uint> out;
    for (const uint c : text.normalized(QString::NormalizationForm_KC).toUcs4())
        if (!QChar::isSpace(c)) out.append(c);
    return out;
}

int edit_distance(const QList<uint>& a, const QList<uint>& b) {
    std::vector<int> row(std::size_t(b.size()) + 1);
    for (std::size_t j = 0; j < row.size(); ++j) row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int up = row[std::size_t(j)];
            row[std::size_t(j)] = std::min({up + 1, row[std::size_t(j - 1)] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row.back();
}

QString joined(const QList<recognition::OcrLine>& lines) {
    QStringList texts;
    for (const recognition::OcrLine& l : lines) texts.append(l.text);
    return texts.join(u'\n');
}

// The program's own reading of a sample, the way the overlay reads it.
QString program_read(const OcrSample& s, OcrPath path) {
    switch (path) {
        case OcrPath::Scan:
            return joined(recognition::scan_lines(s.screen));
        case OcrPath::Box: {
            const capture::CropPlan plan = capture::plan_box_grab(s.area, s.screen.rect());
            const QImage grab = s.screen.copy(plan.grab);
            return joined(capture::read_box(grab, plan.keep, [](const QImage& image, recognition::ScanLayout layout) {
                return recognition::scan_lines(image, recognition::REGULAR, QStringLiteral("ja"), layout);
            }));
        }
        case OcrPath::Click: {
            const capture::CropPlan plan = capture::plan_click_grab(s.area, s.screen.rect());
            const QImage grab = s.screen.copy(plan.grab);
            return capture::read_click(grab, plan.keep, s.click - plan.grab.topLeft(),
                                       [](const QImage& image, recognition::ScanLayout layout) {
                                           return recognition::scan_lines(image, recognition::REGULAR,
                                                                          QStringLiteral("ja"), layout);
                                       })
                .text;
        }
    }
    return {};
}

// Tesseract as it comes: automatic page segmentation on the image as it is.
class Yardstick {
public:
    Yardstick() {
        if (api_.Init(nullptr, "jpn+jpn_vert", tesseract::OEM_LSTM_ONLY) != 0) std::abort();
        api_.SetPageSegMode(tesseract::PSM_AUTO);
    }
    QString read(const QImage& image) {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        api_.SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
        std::unique_ptr<char[]> text(api_.GetUTF8Text());
        api_.Clear();
        return text ? QString::fromUtf8(text.get()) : QString();
    }

private:
    tesseract::TessBaseAPI api_;
};

Yardstick& yardstick() {
    static Yardstick y;
    return y;
}

struct Row {
    double program = 0, yard = 0;
    int chars = 0;
};
std::vector<std::pair<QString, Row>> g_rows;

void BM_Accuracy(benchmark::State& state, const OcrKind* kind) {
    Row row;
    int program_errors = 0, yard_errors = 0;
    for (auto _ : state) {
        program_errors = yard_errors = row.chars = 0;
        int n = 0;
        for (const OcrSample& s : kind->samples) {
            // OCR_BENCH_DUMP=<folder> keeps the images, to look at.
            if (qEnvironmentVariableIsSet("OCR_BENCH_DUMP"))
                s.screen.copy(s.area).save(qEnvironmentVariable("OCR_BENCH_DUMP") + u'/' + kind->name + u'-' +
                                           QString::number(n++) + QStringLiteral(".png"));
            const QList<uint> truth = comparable(s.truth);
            const QString mine = program_read(s, kind->path);
            const QString theirs = yardstick().read(s.screen.copy(s.area));
            program_errors += edit_distance(comparable(mine), truth);
            yard_errors += edit_distance(comparable(theirs), truth);
            row.chars += int(truth.size());
            if (qEnvironmentVariableIsSet("OCR_BENCH_VERBOSE"))
                std::fprintf(stderr, "[%s]\n truth: %s\n  ours: %s\n plain: %s\n", qPrintable(kind->name),
                             qPrintable(s.truth), qPrintable(mine), qPrintable(theirs));
        }
    }
    row.program = 100.0 * program_errors / std::max(1, row.chars);
    row.yard = 100.0 * yard_errors / std::max(1, row.chars);
    state.counters["program_cer_pct"] = row.program;
    state.counters["yardstick_cer_pct"] = row.yard;
    state.counters["chars"] = row.chars;
    g_rows.emplace_back(kind->name, row);
}

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

void BM_DenseScreen(benchmark::State& state, bool program) {
    std::vector<double> millis;
    int seed = 0;
    int errors = 0, chars = 0;
    for (auto _ : state) {
        const OcrSample s = sorvane::bench::dense_screen(100 + seed++);
        QElapsedTimer t;
        t.start();
        const QString text = program ? joined(recognition::scan_lines(s.screen)) : yardstick().read(s.screen);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000.0);
        millis.push_back(ms);
        errors += edit_distance(comparable(text), comparable(s.truth));
        if (qEnvironmentVariableIsSet("OCR_BENCH_VERBOSE"))
            std::fprintf(stderr, "[dense]\n truth: %s\n  read: %s\n", qPrintable(s.truth), qPrintable(text));
        chars += int(comparable(s.truth).size());
    }
    state.counters["first_ms"] = millis.front();
    state.counters["median_ms"] = median(std::vector<double>(millis.begin() + 1, millis.end()));
    state.counters["cer_pct"] = 100.0 * errors / std::max(1, chars);
    state.counters["chars"] = double(chars) / double(millis.size());
}

}  // namespace

int main(int argc, char** argv) {
    const sorvane::testing::PrivateHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // First, so that their first iteration is each engine's first read.
    benchmark::RegisterBenchmark("BM_DenseScreen/program", BM_DenseScreen, true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(8);
    benchmark::RegisterBenchmark("BM_DenseScreen/yardstick", BM_DenseScreen, false)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(8);
    const int per_kind =
        qEnvironmentVariableIntValue("OCR_BENCH_SAMPLES") > 0 ? qEnvironmentVariableIntValue("OCR_BENCH_SAMPLES") : 8;
    static const std::vector<OcrKind> kinds = sorvane::bench::ocr_corpus(per_kind);
    for (const OcrKind& kind : kinds)
        benchmark::RegisterBenchmark(("BM_Accuracy/" + kind.name.toStdString()).c_str(), BM_Accuracy, &kind)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_rows.empty()) {
        std::printf("\n| kind of image | chars | program CER %% | yardstick CER %% |\n|---|---|---|---|\n");
        for (const auto& [name, row] : g_rows)
            std::printf("| %s | %d | %.1f | %.1f |\n", qPrintable(name), row.chars, row.program, row.yard);
    }
    return home.finish(0);
}
