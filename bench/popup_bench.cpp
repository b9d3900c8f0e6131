// A lookup popup built on the real analyser (MeCab over UniDic) and the
// generated dictionary (tools/data/build-dictionary.sh, build-pitch.sh), with
// translation off: from construction until every word card exists. Each
// construction is timed on its own; "median_ms" is the median one.
//
//   popup_bench [benchmark flags]
//   popup_bench --screenshot=FILE [SENTENCE]   shows one popup and saves it,
//                                              and its whole card list
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/config.h"
#include "ui/theme.h"
#include "lookup/popup.h"

using sorvane::lookup::LookupPopup;
using sorvane::lookup::detail::WordCard;

namespace {

// 30 code points.
const QString kSentence = QStringLiteral("昨日は友達と新しい映画を見に行ったが、とても面白かったです。");

sorvane::core::Config bench_config() {
    sorvane::core::Config cfg;
    cfg.deepl_api_key.clear();  // translation off
    return cfg;
}

int built_cards(LookupPopup& popup) { return int(popup.findChildren<WordCard*>().size()); }

void drain_deletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

void BM_PopupToLastCard(benchmark::State& state) {
    if (kSentence.toUcs4().size() != 30) {
        state.SkipWithError("the sentence is not 30 characters");
        return;
    }
    sorvane::core::Config cfg = bench_config();
    std::vector<double> millis;
    int cards = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto* popup = new LookupPopup(cfg, kSentence, nullptr, {}, QPoint(100, 100));
        const auto end = std::chrono::steady_clock::now();
        millis.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        cards = built_cards(*popup);
        state.PauseTiming();
        delete popup;
        drain_deletions();
        state.ResumeTiming();
    }
    std::vector<double> sorted = millis;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    state.counters["median_ms"] = sorted[sorted.size() / 2];
    state.counters["first_ms"] = millis.front();
    state.counters["cards"] = cards;
}
BENCHMARK(BM_PopupToLastCard)->Unit(benchmark::kMillisecond)->Iterations(50);

int screenshot(const QString& path, const QString& sentence) {
    sorvane::core::Config cfg = bench_config();
    LookupPopup popup(cfg, sentence, nullptr, {}, QPoint(40, 40));
    popup.show();
    // Let the layout settle and the window reach the screen.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 800) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    const QPixmap shot = popup.screen()->grabWindow(popup.winId());
    bool saved = shot.save(path);
    // The whole card list as well, past what the popup's height shows.
    if (auto* area = popup.findChild<QScrollArea*>()) {
        QString cards_path = path;
        cards_path.insert(cards_path.lastIndexOf(QLatin1Char('.')), QStringLiteral("-cards"));
        saved = area->widget()->grab().save(cards_path) && saved;
    }
    std::printf("%d cards; %s %s\n", built_cards(popup), saved ? "saved" : "could not save", qPrintable(path));
    return saved ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir data;  // the word-seen log is written to a throwaway folder
    qputenv("APPDATA", QFile::encodeName(data.path()));
    QString shot_path;
    QString sentence = QStringLiteral("友達がプレゼントをくれた。");
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--screenshot=", 13) == 0)
            shot_path = QString::fromLocal8Bit(argv[i] + 13);
        else if (!shot_path.isEmpty())
            sentence = QString::fromLocal8Bit(argv[i]);
    }
    if (shot_path.isEmpty() && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    app.setStyleSheet(sorvane::ui::theme::STYLESHEET());
    if (!shot_path.isEmpty()) return screenshot(shot_path, sentence);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
