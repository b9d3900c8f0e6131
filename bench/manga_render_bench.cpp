// A 1654 x 2339 page with 20 speech bubbles of vertical Japanese, as the
// batch window keeps them. Every call is timed on its own: "first_ms" is the
// first call of the benchmark, "median_ms" the median of the rest. Pages
// rotate over several files so no decoder or file cache serves one page twice
// in a row.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "manga/manga_render.h"
#include "manga/manga_typeset.h"

using sorvane::manga::BatchLine;

namespace {

constexpr int kWidth = 1654;
constexpr int kHeight = 2339;
constexpr int kBubbles = 20;
constexpr int kPages = 4;

const char* const kJapanese[] = {"おはよう", "どこへ行くの", "待って！", "本当にそう思う", "ありがとう",
                                 "大丈夫だよ", "まさか…", "急いで！", "何をしてるの", "もう遅い",
                                 "信じられない", "一緒に帰ろう"};
const char* const kEnglish[] = {"Good morning!", "Where are you going?", "Wait!", "Do you really think so?",
                                "Thank you.", "It's all right, really.", "No way...", "Hurry up!",
                                "What are you doing over there?", "It's already too late for that.",
                                "I can't believe it.", "Let's go home together."};

struct Page {
    QString path;
    std::vector<BatchLine> lines;
};

// Vertical columns, right to left, one character per row.
QRect draw_vertical(QPainter& p, const QString& text, QPoint top_right, int size) {
    const QList<uint> chars = text.toUcs4();
    const int per_column = 5;
    const int columns = int((chars.size() + per_column - 1) / per_column);
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const int column = int(i) / per_column;
        const int row = int(i) % per_column;
        const QRect cell(top_right.x() - (column + 1) * size, top_right.y() + row * size, size, size);
        p.drawText(cell, Qt::AlignCenter, QString::fromUcs4(reinterpret_cast<const char32_t*>(&chars[i]), 1));
    }
    const int rows = std::min<int>(int(chars.size()), per_column);
    return QRect(top_right.x() - columns * size, top_right.y(), columns * size, rows * size);
}

// Panels with screentone and strokes, white bubbles with black text.
Page make_page(int seed, const QString& path) {
    QRandomGenerator rng(quint32(seed) * 7919u + 1);
    QImage image(kWidth, kHeight, QImage::Format_RGB888);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const int panel_h = kHeight / 5;
    for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 2; ++col) {
            const QRect panel(40 + col * (kWidth - 80) / 2, 40 + row * panel_h, (kWidth - 80) / 2 - 20, panel_h - 30);
            const int tone = 150 + rng.bounded(90);
            for (int y = panel.top(); y < panel.bottom(); y += 6)
                for (int x = panel.left() + (y / 6 % 2) * 3; x < panel.right(); x += 6)
                    p.fillRect(x, y, 2, 2, QColor(tone, tone, tone));
            p.setPen(QPen(Qt::black, 1.5));
            for (int s = 0; s < 30; ++s)
                p.drawLine(panel.left() + rng.bounded(panel.width()), panel.top() + rng.bounded(panel.height()),
                           panel.left() + rng.bounded(panel.width()), panel.top() + rng.bounded(panel.height()));
            p.setPen(QPen(Qt::black, 5));
            p.setBrush(Qt::NoBrush);
            p.drawRect(panel);
        }
    }
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(30);
    p.setFont(font);
    Page page{path, {}};
    for (int b = 0; b < kBubbles; ++b) {
        const int col = b % 4;
        const int row = b / 4;
        const QPoint centre(230 + col * 400 + rng.bounded(-40, 40), 260 + row * 450 + rng.bounded(-50, 50));
        const int j = (seed * 5 + b) % int(std::size(kJapanese));
        p.setPen(QPen(Qt::black, 3));
        p.setBrush(Qt::white);
        p.drawEllipse(centre, 150, 200);
        p.setPen(Qt::black);
        const QRect text = draw_vertical(p, QString::fromUtf8(kJapanese[j]), centre + QPoint(60, -80), 36);
        page.lines.push_back({QString::fromUtf8(kJapanese[j]), QString::fromUtf8(kEnglish[j]),
                              {text.left(), text.top(), text.width(), text.height()}});
    }
    p.end();
    image.save(path, "JPG", 90);
    return page;
}

const std::vector<Page>& pages() {
    static QTemporaryDir dir;
    static const std::vector<Page> made = [] {
        std::vector<Page> out;
        for (int i = 0; i < kPages; ++i) out.push_back(make_page(i, dir.filePath(QStringLiteral("p%1.jpg").arg(i))));
        return out;
    }();
    return made;
}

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
    return 0;
}
