// The Dictionary window's Radicals tab and the Reading Assist window on the
// real analyser (MeCab over UniDic) and the generated dictionary
// (tools/build-data.sh), offscreen, translation off.
//
// Every call is timed on its own: "first_ms" is the first call of the
// process (glyphs, styles and memos still cold), "median_ms" the median of
// the rest. Yardsticks in the same run: the radical search alone, and the
// analyser alone on the same passages.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <cstdio>
#include <vector>

#include "core/config.h"
#include "support/call_times.h"
#include "support/sentences.h"
#include "language/dictionary.h"
#include "language/tokenizer.h"
#include "lookup/breakdown_widget.h"
#include "lookup/word_card.h"
#include "tool_windows/reading_assist_window.h"
#include "tool_windows/search_window.h"
#include "ui/flow_layout.h"
#include "ui/theme.h"
#include "support/private_home.h"

using sorvane::tool_windows::RadicalSearchTab;
using sorvane::tool_windows::ReadingAssistWindow;

namespace {

// 400 code points of running text starting at sentence `first`: every
// passage starts elsewhere, so the analyser's and dictionary's memos do not
// answer the whole of it.
QString passage(std::size_t first) { return sorvane::bench::running_text(first, 400); }

// The radical found in the most kanji.
QString heaviest_radical(int* kanji_count) {
    QString best;
    int most = -1;
    for (const QString& radical : sorvane::language::list_radicals()) {
        const int n = int(sorvane::language::search_by_radicals({radical}).size());
        if (n > most) {
            most = n;
            best = radical;
        }
    }
    *kanji_count = most;
    return best;
}

// Switching the heaviest radical on until its kanji are listed and the tab
// has painted them; switched off again outside the timing.
void BM_RadicalToggleToList(benchmark::State& state) {
    int kanji = 0;
    const QString radical = heaviest_radical(&kanji);
    RadicalSearchTab tab([](const QString&) {});
    tab.resize(396, 560);
    tab.show();
    QCoreApplication::processEvents();
    QPushButton* button = tab.button(radical);
    sorvane::bench::CallTimes times;
    for (auto _ : state) {
        times.start();
        button->setChecked(true);
        tab.repaint();
        times.stop();
        state.PauseTiming();
        if (tab.results()->count() != kanji) state.SkipWithError("the list is not the radical's kanji");
        button->setChecked(false);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    times.report(state);
    state.counters["kanji"] = kanji;
    state.SetLabel(radical.toStdString());
}
BENCHMARK(BM_RadicalToggleToList)->Unit(benchmark::kMillisecond)->Iterations(41);

// Yardstick: the radical search alone for the same radical.
void BM_RadicalSearchAlone(benchmark::State& state) {
    int kanji = 0;
    const QString radical = heaviest_radical(&kanji);
    sorvane::bench::CallTimes times;
    for (auto _ : state) {
        times.start();
        benchmark::DoNotOptimize(sorvane::language::search_by_radicals({radical}));
        times.stop();
    }
    times.report(state);
}
BENCHMARK(BM_RadicalSearchAlone)->Unit(benchmark::kMillisecond)->Iterations(41);

// Reading Assist at the end of the typing pause: "rebuild" is the call that
// analyses the passage; "all_cards" runs on until the chips and then the
// panel's cards have been built over later turns of the event loop.
void BM_ReadingAssistRebuild(benchmark::State& state) {
    sorvane::core::Config cfg;
    cfg.deepl_api_key.clear();  // translation off
    ReadingAssistWindow window(cfg);
    window.show();
    QCoreApplication::processEvents();
    sorvane::bench::CallTimes rebuild, all_cards;
    int chips = 0, cards = 0;
    std::size_t first = 0;
    for (auto _ : state) {
        state.PauseTiming();
        window.input()->setPlainText(passage(first++));
        window.live_timer()->stop();
        state.ResumeTiming();
        rebuild.start();
        all_cards.start();
        QMetaObject::invokeMethod(window.live_timer(), "timeout", Qt::DirectConnection);
        rebuild.stop();
        while (window.building_chips() || window.result_panel()->building_cards())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        all_cards.stop();
        state.PauseTiming();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        chips = window.flow_layout()->count();
        cards = int(window.result_panel()->findChildren<sorvane::lookup::detail::WordCard*>().size());
        state.ResumeTiming();
    }
    rebuild.report(state, "rebuild_");
    all_cards.report(state, "all_cards_");
    state.counters["chips"] = chips;
    state.counters["cards"] = cards;
}
BENCHMARK(BM_ReadingAssistRebuild)->Unit(benchmark::kMillisecond)->Iterations(25);

// A pasted passage of 1k, 10k and 100k characters, from the pause's end
// until the panel has built every card: the slowest turn of the event loop
// (wall and this thread's CPU time in it), turns over 50 ms, and the total;
// "window_turn" is the slowest of the window's own turns (the pause's end
// and the chip slices), the rest are the panel's. The paste itself (the
// text box taking the text, cut to what it holds) is timed apart.
// Yardstick in the same run: the analyser alone on the part that is
// analysed.
double thread_cpu_now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void BM_ReadingAssistLongPassage(benchmark::State& state) {
    const qsizetype length = state.range(0);
    sorvane::core::Config cfg;
    cfg.deepl_api_key.clear();  // translation off
    ReadingAssistWindow window(cfg);
    window.show();
    QCoreApplication::processEvents();
    std::vector<double> longest, longest_cpu, longest_window, totals, pastes, yardstick, rebuilds;
    int over_50 = 0, chips = 0, cards = 0;
    std::size_t first = 0;
    for (auto _ : state) {
        const QString text = sorvane::bench::running_text(first, length);
        first += 37;  // every round starts elsewhere
        QGuiApplication::clipboard()->setText(text);
        window.input()->selectAll();
        auto paste_start = std::chrono::steady_clock::now();
        window.input()->paste();  // as Ctrl+V does
        pastes.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - paste_start).count());
        window.live_timer()->stop();

        double worst = 0, worst_cpu = 0, worst_window = 0;
        bool pause_end = true;
        auto turn = [&](const std::function<void()>& work) {
            // The window's own turns: the pause's end and the chip slices,
            // up to the one that hands the passage to the panel.
            const bool window_turn = pause_end || window.building_chips() || window.retired_chip_count() > 0;
            pause_end = false;
            const auto t = std::chrono::steady_clock::now();
            const double cpu = thread_cpu_now_ms();
            work();
            const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
            if (wall > worst) worst = wall, worst_cpu = thread_cpu_now_ms() - cpu;
            if (window_turn) worst_window = std::max(worst_window, wall);
            if (wall > 50) ++over_50;
        };
        const auto start = std::chrono::steady_clock::now();
        const double rebuild_cpu = thread_cpu_now_ms();
        turn([&] { QMetaObject::invokeMethod(window.live_timer(), "timeout", Qt::DirectConnection); });
        rebuilds.push_back(thread_cpu_now_ms() - rebuild_cpu);
        auto building = [&] { return window.building_chips() || window.result_panel()->building_cards(); };
        for (int idle = 0; idle < 3;) {
            const bool was_building = building();
            turn([] { QCoreApplication::processEvents(QEventLoop::AllEvents); });
            idle = was_building || building() ? 0 : idle + 1;
        }
        totals.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        longest.push_back(worst);
        longest_cpu.push_back(worst_cpu);
        longest_window.push_back(worst_window);
        chips = window.flow_layout()->count();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        cards = int(window.result_panel()->findChildren<sorvane::lookup::detail::WordCard*>().size());

        const QList<uint> cps = text.toUcs4().mid(0, sorvane::tool_windows::MAX_PASSAGE_LEN);
        const QString analysed = QString::fromUcs4(reinterpret_cast<const char32_t*>(cps.constData()), cps.size());
        const auto y = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sorvane::language::tokenize(analysed));
        yardstick.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - y).count());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    auto rest_max = [](const std::vector<double>& v) { return *std::max_element(v.begin() + (v.size() > 1), v.end()); };
    auto rest_median = [](std::vector<double> v) {
        if (v.size() > 1) v.erase(v.begin());
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    state.counters["longest_turn_first_ms"] = longest.front();
    state.counters["longest_turn_ms"] = rest_max(longest);
    state.counters["longest_turn_cpu_ms"] = rest_max(longest_cpu);
    state.counters["turns_over_50ms"] = over_50;
    state.counters["window_turn_first_ms"] = longest_window.front();
    state.counters["window_turn_ms"] = rest_max(longest_window);
    state.counters["total_first_ms"] = totals.front();
    state.counters["total_median_ms"] = rest_median(totals);
    state.counters["paste_median_ms"] = rest_median(pastes);
    state.counters["rebuild_turn_cpu_median_ms"] = rest_median(rebuilds);
    state.counters["tokenize_yardstick_ms"] = rest_median(yardstick);
    state.counters["chips"] = chips;
    state.counters["cards"] = cards;
}
BENCHMARK(BM_ReadingAssistLongPassage)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Yardstick: the analyser alone on the same passages.
void BM_TokenizePassage(benchmark::State& state) {
    sorvane::bench::CallTimes times;
    std::size_t first = 0;
    for (auto _ : state) {
        const QString text = passage(first++);
        times.start();
        benchmark::DoNotOptimize(sorvane::language::tokenize(text));
        times.stop();
    }
    times.report(state);
}
BENCHMARK(BM_TokenizePassage)->Unit(benchmark::kMillisecond)->Iterations(25);

}  // namespace

int main(int argc, char** argv) {
    const sorvane::testing::PrivateHome home;
    if (!QFile::exists(sorvane::language::dictionary_db_path())) {
        std::fprintf(stderr, "tool_windows_bench: the dictionary is missing; run tools/build-data.sh\n");
        return 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app.setStyleSheet(sorvane::ui::theme::STYLESHEET());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return home.finish(0);
}
