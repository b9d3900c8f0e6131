// The frozen capture overlay's scan and paint on a 1920x1080 Xvfb screen,
// on the real OCR engine and analyser.
//
// BM_FrozenScanGrabToTargets: a frame showing six lines of Japanese; from
// constructing the overlay (which grabs the screen and starts its scan)
// until the words are stored and counted in the status line.
// BM_ScanStages: the same frames taken apart in one pass: grab, OCR, and
// the mapping of recognised lines to word targets (tokenizer included); the
// mapping's share of OCR is the figure to watch.
// BM_PaintPass: one paint pass with 300 word targets and 20 line captions
// (live Watch: outlines; frozen: the screenshot below), against the
// yardstick of drawing the background alone into the same image.
//
// Every iteration shows other sentences (numbered, so no line repeats) and
// other captions, so no cache sees the same text twice. "first_ms" is the
// first iteration, "median_ms" the steady state of the rest.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <vector>

#include "capture/click_overlay.h"
#include "capture/overlay_grab.h"
#include "capture/word_targets.h"
#include "core/config.h"
#include "core/ordered_map.h"
#include "language/tokenizer.h"
#include "recognition/ocr.h"
#include "support/overlay_desk.h"
#include "support/sentences.h"

namespace sorvane::capture {

// The paint benchmark sets the overlay's scan results directly.
class OverlayTestAccess {
public:
    explicit OverlayTestAccess(ClickLookupOverlay& o) : o_(o) {}
    QList<ClickTarget>& targets() { return o_.targets_; }
    core::OrderedMap<QString, int>& translations() { return o_.translations_; }
    std::optional<int>& hover_index() { return o_.hover_index_; }
    QString& live_submode() { return o_.live_submode_; }
    void paint(QPainter& painter) { o_.paint(painter); }

private:
    ClickLookupOverlay& o_;
};

}  // namespace sorvane::capture

using sorvane::capture::ClickLookupOverlay;
using sorvane::capture::OverlayTestAccess;

namespace {

constexpr int kSentenceCount = int(std::size(sorvane::bench::kSentences));

// The full-screen window the overlay grabs: a game-like scene with six
// lines of text.
class Frame : public QWidget {
public:
    Frame() : QWidget(nullptr, Qt::FramelessWindowHint) {}
    void show_lines(int iteration) {
        lines_.clear();
        for (int k = 0; k < 6; ++k)
            lines_.append(QStringLiteral("第%1話　").arg(iteration * 6 + k + 1) +
                          QString::fromUtf8(sorvane::bench::kSentences[(iteration * 6 + k) % kSentenceCount]));
        hue_ = (iteration * 47) % 360;
        repaint();
        QGuiApplication::sync();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient sky(0, 0, 0, height());
        sky.setColorAt(0, QColor::fromHsv(hue_, 90, 150));
        sky.setColorAt(1, QColor::fromHsv((hue_ + 40) % 360, 60, 90));
        p.fillRect(rect(), sky);
        p.fillRect(QRect(120, 160, 1680, 820), QColor(16, 16, 32, 220));
        QFont font(QStringLiteral("Noto Sans CJK JP"));
        font.setPixelSize(40);
        p.setFont(font);
        p.setPen(Qt::white);
        for (int k = 0; k < lines_.size(); ++k) p.drawText(QPoint(200, 260 + k * 130), lines_[k]);
    }

private:
    QStringList lines_;
    int hue_ = 0;
};

Frame* g_frame = nullptr;

using sorvane::bench::settle;

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// first_ms and median_ms of one series (the median without the first).
void record(benchmark::State& state, const std::vector<double>& millis, const std::string& prefix = {}) {
    if (millis.empty()) return;
    state.counters[prefix + "first_ms"] = millis.front();
    state.counters[prefix + "median_ms"] =
        median(std::vector<double>(millis.begin() + (millis.size() > 1 ? 1 : 0), millis.end()));
}

double ms_since(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// The status line's text once the scan has ended, or "" after 60 s. Sleeps
// between events, so the wait takes no core from the scan.
QString wait_scan_end(ClickLookupOverlay* overlay) {
    QTimer tick;
    tick.start(100);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 60000) {
        for (const QLabel* label : overlay->findChildren<QLabel*>()) {
            const QString text = label->text();
            if (text.contains(QLatin1String(" words found")) || text.startsWith(QLatin1String("Scan failed")))
                return text;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return {};
}

// Runs first, so its first iteration also loads the OCR engine.
void BM_FrozenScanGrabToTargets(benchmark::State& state) {
    sorvane::core::Config cfg;
    std::vector<double> millis;
    int i = 0;
    for (auto _ : state) {
        g_frame->show_lines(i++);
        settle(50);
        QElapsedTimer t;
        t.start();
        QPointer<ClickLookupOverlay> overlay = new ClickLookupOverlay(cfg);
        const QString status = wait_scan_end(overlay);
        const double ms = ms_since(t);
        if (!status.contains(QLatin1String(" words found")) || status.startsWith(QLatin1String("0 "))) {
            std::fprintf(stderr, "scan ended with: %s\n", qPrintable(status));
            state.SkipWithError("the scan found no words");
            return;
        }
        state.counters["words"] = status.section(QLatin1Char(' '), 0, 0).toDouble();
        millis.push_back(ms);
        state.SetIterationTime(ms / 1000);
        overlay->close();
        delete overlay.data();
        settle(30);
    }
    record(state, millis);
}
BENCHMARK(BM_FrozenScanGrabToTargets)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ScanStages(benchmark::State& state) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const sorvane::capture::Tokenize tokenize = [](const QString& text) {
        return sorvane::language::tokenize(text);
    };
    std::vector<double> grab_ms, ocr_ms, mapping_ms, share;
    int i = 100;  // other numbers than the benchmark before
    for (auto _ : state) {
        g_frame->show_lines(i++);
        settle(50);
        QElapsedTimer t;
        t.start();
        const QImage image = sorvane::capture::pixmap_to_rgb(
            sorvane::capture::grab_screen_rect(screen, screen->geometry()));
        grab_ms.push_back(ms_since(t));
        t.restart();
        const QList<sorvane::recognition::OcrLine> lines = sorvane::recognition::scan_lines(image);
        ocr_ms.push_back(ms_since(t));
        t.restart();
        QList<sorvane::capture::ClickTarget> targets;
        for (qsizetype k = 0; k < lines.size(); ++k)
            for (const sorvane::capture::WordBox& word : sorvane::capture::line_word_targets(lines[k], tokenize))
                targets.append({word.rect, int(k), word.token});
        mapping_ms.push_back(ms_since(t));
        benchmark::DoNotOptimize(targets);
        if (targets.isEmpty()) {
            state.SkipWithError("no words recognised");
            return;
        }
        share.push_back(100.0 * mapping_ms.back() / ocr_ms.back());
        state.counters["lines"] = double(lines.size());
        state.counters["words"] = double(targets.size());
        state.SetIterationTime((grab_ms.back() + ocr_ms.back() + mapping_ms.back()) / 1000);
    }
    record(state, grab_ms, "grab_");
    record(state, ocr_ms, "ocr_");
    record(state, mapping_ms, "map_");
    state.counters["map_share_pct"] = median(share);
}
BENCHMARK(BM_ScanStages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// 20 lines of 15 words each across the screen, and an English caption per
// line that differs in every iteration.
void fill_scan(OverlayTestAccess& access, int iteration) {
    QList<sorvane::capture::ClickTarget>& targets = access.targets();
    targets.clear();
    for (int line = 0; line < 20; ++line)
        for (int w = 0; w < 15; ++w) {
            sorvane::language::Token token;
            token.surface = QStringLiteral("語");
            targets.append({QRect(60 + w * 118 + (iteration % 7), 40 + line * 52, 96 + (w % 3) * 6, 36), line, token});
        }
    sorvane::core::OrderedMap<QString, int>& captions = access.translations();
    captions.clear();
    for (int line = 0; line < 20; ++line)
        captions.insert(line, QStringLiteral("Pass %1, line %2: ").arg(iteration).arg(line) +
                                  QStringLiteral("the friend gave me a present that I had wanted for a long time"));
    access.hover_index() = (iteration * 37) % 300;
}

void paint_pass(benchmark::State& state, bool live_watch) {
    sorvane::core::Config cfg;
    cfg.click_lookup_freeze_mode = live_watch ? QStringLiteral("live") : QStringLiteral("frozen");
    g_frame->show_lines(500);
    settle(50);
    ClickLookupOverlay overlay(cfg);
    // Lets the frozen overlay's own scan end before its results are replaced.
    if (!live_watch) wait_scan_end(&overlay);
    OverlayTestAccess access(overlay);
    if (live_watch) access.live_submode() = QStringLiteral("watch");
    QImage target(overlay.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> millis;
    int i = 0;
    for (auto _ : state) {
        fill_scan(access, i++);
        target.fill(Qt::transparent);
        QElapsedTimer t;
        t.start();
        QPainter painter(&target);
        access.paint(painter);
        painter.end();
        const double ms = ms_since(t);
        millis.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    record(state, millis);
    overlay.close();
}

void BM_PaintPassLiveWatch(benchmark::State& state) { paint_pass(state, true); }
BENCHMARK(BM_PaintPassLiveWatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

void BM_PaintPassFrozen(benchmark::State& state) { paint_pass(state, false); }
BENCHMARK(BM_PaintPassFrozen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

// Yardstick: the background alone, a screenshot drawn over the same image.
void BM_PaintBackgroundOnly(benchmark::State& state) {
    QScreen* screen = QGuiApplication::primaryScreen();
    std::vector<QPixmap> shots;
    for (int k = 0; k < 4; ++k) {
        g_frame->show_lines(600 + k);
        settle(50);
        shots.push_back(sorvane::capture::grab_screen_rect(screen, screen->geometry()));
    }
    QImage target(screen->geometry().size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<double> millis;
    int i = 0;
    for (auto _ : state) {
        target.fill(Qt::transparent);
        QElapsedTimer t;
        t.start();
        QPainter painter(&target);
        painter.drawPixmap(0, 0, shots[i++ % shots.size()]);
        painter.end();
        const double ms = ms_since(t);
        millis.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    record(state, millis);
}
BENCHMARK(BM_PaintBackgroundOnly)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

int main(int argc, char** argv) {
    return sorvane::bench::run_on_overlay_desk<Frame>(argc, argv, [](Frame& shown) { g_frame = &shown; });
}
