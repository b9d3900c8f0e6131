// Lookup popups built on the real analyser (MeCab over UniDic) and the
// generated dictionary (tools/data/build-dictionary.sh, build-pitch.sh), with
// translation off, timed from construction until the shown popup's first
// paint. The sentences rotate, so lookups are mostly not memo hits; the
// first popup of the process (cold data) is reported apart from the median
// of the rest, with how many cards the first paint had. Run with an empty
// word-seen log and with a million rows in it, and for a 500-character text,
// whose slowest turn of the event loop while its cards are built is reported
// as well (by wall and by this thread's CPU time).
//
//   popup_bench [benchmark flags]
//   popup_bench --screenshot=FILE [SENTENCE]   shows one popup and saves it,
//                                              and its whole card list
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QScreen>
#include <QScrollArea>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#include "core/config.h"
#include "language/mecab_analyzer.h"
#include "language/tokenizer.h"
#include "language/warm_up.h"
#include "lookup/breakdown_widget.h"
#include "lookup/popup.h"
#include "stores/word_seen.h"
#include "support/paint_watch.h"
#include "support/process_memory.h"
#include "support/sentences.h"
#include "ui/theme.h"
#include "support/private_home.h"

using sorvane::lookup::LookupPopup;
using sorvane::lookup::detail::WordCard;

namespace {

using sorvane::bench::mapped_file_mib;
using sorvane::bench::mapped_files_mib;
using sorvane::bench::memory_mib;
using sorvane::bench::resident_mib;
using sorvane::bench::sentence;

// `length` code points of running text, starting at sentence `first`.
QString long_text(std::size_t first, qsizetype length) { return sorvane::bench::running_text(first, length); }

sorvane::core::Config bench_config() {
    sorvane::core::Config cfg;
    cfg.deepl_api_key.clear();  // translation off
    return cfg;
}

int built_cards(LookupPopup& popup) { return int(popup.findChildren<WordCard*>().size()); }

void drain_deletions() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

double millis_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

using sorvane::bench::PaintWatch;

// Rows in the word-seen log, added in one transaction up to `rows`.
void fill_seen_log(qint64 rows) {
    const qint64 have = sorvane::stores::word_seen::seen_total();
    if (have >= rows) return;
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(sorvane::stores::word_seen::word_seen_db_path()).constData(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO word_seen (timestamp, word, reading) VALUES ('2026-01-01T00:00:00+00:00', ?, ?)",
                       -1, &st, nullptr);
    for (qint64 i = have; i < rows; ++i) {
        const QByteArray word = "語" + QByteArray::number(i % 60000);
        const QByteArray reading = "ご" + QByteArray::number(i % 60000);
        sqlite3_bind_text(st, 1, word.constData(), int(word.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, reading.constData(), int(reading.size()), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

struct Shown {
    double first_paint_ms = 0;
    double all_cards_ms = 0;
    double longest_turn_ms = 0;
    double longest_turn_cpu_ms = 0;  // this thread's CPU time in that turn
    int turns_over_50ms = 0;
    int turns_over_50ms_cpu = 0;
    int cards = 0;
    int cards_at_first_paint = 0;
};

double thread_cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

int popups_shown = 0;  // in this process

// Builds and shows one popup; returns when every card is built (or after
// `limit_ms`).
Shown show_popup(sorvane::core::Config& cfg, const QString& text, double limit_ms = 20000) {
    ++popups_shown;
    Shown out;
    PaintWatch watch;
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_ms();
    auto* popup = new LookupPopup(cfg, text, nullptr, {}, QPoint(100, 100));
    popup->installEventFilter(&watch);
    popup->show();

    // The GUI thread was busy all along.
    auto count_turn = [&](double wall, double cpu) {
        if (wall > out.longest_turn_ms) out.longest_turn_ms = wall, out.longest_turn_cpu_ms = cpu;
        if (wall > 50) ++out.turns_over_50ms;
        if (cpu > 50) ++out.turns_over_50ms_cpu;
    };
    count_turn(millis_since(start), thread_cpu_ms() - cpu_start);
    auto turn = [&] {
        const auto t = std::chrono::steady_clock::now();
        const double cpu = thread_cpu_ms();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        count_turn(millis_since(t), thread_cpu_ms() - cpu);
    };
    while (!watch.painted && millis_since(start) < 10000) turn();
    out.first_paint_ms = millis_since(start);
    out.cards_at_first_paint = built_cards(*popup);
    // Cards still to come are built on later turns (asked of the panel: a
    // count of the popup's children each turn would itself grow with them).
    while (popup->panel()->building_cards() && millis_since(start) < limit_ms) turn();
    out.all_cards_ms = millis_since(start);
    out.cards = built_cards(*popup);
    popup->removeEventFilter(&watch);
    delete popup;
    drain_deletions();
    return out;
}

void BM_PopupToFirstPaint(benchmark::State& state) {
    fill_seen_log(state.range(0));
    sorvane::core::Config cfg = bench_config();
    std::vector<double> paint;
    static std::size_t next = 0;
    static bool first_done = false;
    double first = -1;
    int cards = 0, cards_at_paint = 0;
    for (auto _ : state) {
        const Shown shown = show_popup(cfg, sentence(next++));
        cards_at_paint += shown.cards_at_first_paint;
        if (!first_done) {
            first_done = true;
            first = shown.first_paint_ms;
        } else {
            paint.push_back(shown.first_paint_ms);
        }
        cards += shown.cards;
        state.SetIterationTime(shown.first_paint_ms / 1000.0);
    }
    state.counters["median_ms"] = median(paint);
    if (first >= 0) state.counters["first_of_process_ms"] = first;
    state.counters["cards_per_popup"] = double(cards) / double(state.iterations());
    state.counters["cards_at_first_paint"] = double(cards_at_paint) / double(state.iterations());
}
BENCHMARK(BM_PopupToFirstPaint)
    ->Arg(0)
    ->Arg(1000000)
    ->ArgName("seen_rows")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(60);

// Long texts (argument: code points): first paint, every card built, and
// the slowest turn of the event loop meanwhile. "cards_per_s" shows whether
// building stays linear in the text's length.
void BM_LongTextPopup(benchmark::State& state) {
    const qsizetype length = state.range(0);
    sorvane::core::Config cfg = bench_config();
    std::vector<double> paint, all, longest, longest_cpu;
    int cards = 0, over_50ms = 0, over_50ms_cpu = 0;
    std::size_t first = 0;
    for (auto _ : state) {
        const Shown shown = show_popup(cfg, long_text(first, length), 120000);
        first += 7;
        paint.push_back(shown.first_paint_ms);
        all.push_back(shown.all_cards_ms);
        longest.push_back(shown.longest_turn_ms);
        longest_cpu.push_back(shown.longest_turn_cpu_ms);
        if (paint.size() > 1) over_50ms += shown.turns_over_50ms, over_50ms_cpu += shown.turns_over_50ms_cpu;
        cards = shown.cards;
        state.SetIterationTime(shown.all_cards_ms / 1000.0);
    }
    // The first popup (cold data unless the popups above ran) apart.
    state.counters["first_paint_first_ms"] = paint.front();
    state.counters["all_cards_first_ms"] = all.front();
    state.counters["longest_turn_first_ms"] = longest.front();
    paint.erase(paint.begin());
    all.erase(all.begin());
    state.counters["median_first_paint_ms"] = median(paint);
    state.counters["median_all_cards_ms"] = median(all);
    state.counters["longest_turn_ms"] = *std::max_element(longest.begin() + 1, longest.end());
    state.counters["longest_turn_cpu_ms"] =
        longest_cpu[std::size_t(std::max_element(longest.begin() + 1, longest.end()) - longest.begin())];
    state.counters["turns_over_50ms"] = over_50ms;
    state.counters["turns_over_50ms_cpu"] = over_50ms_cpu;
    state.counters["cards"] = cards;
    state.counters["cards_per_s"] = median(all) > 0 ? cards / (median(all) / 1000.0) : 0;
}
BENCHMARK(BM_LongTextPopup)->Arg(500)->ArgName("chars")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_LongTextPopup)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->ArgName("chars")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The first popup of a process: without a warm-up (every piece of language
// data loads on the GUI thread), after the warm-up has finished, and with
// the warm-up started on another thread just before (a copy right after
// start: the GUI thread waits for the pieces still loading). Each needs a
// process of its own, e.g. --benchmark_filter='FirstPopupOfProcess/warm_up:2$'.
void BM_FirstPopupOfProcess(benchmark::State& state) {
    if (popups_shown > 0) {
        state.SkipWithError("run on its own: an earlier popup loaded the data");
        return;
    }
    sorvane::core::Config cfg = bench_config();
    const auto mode = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        std::thread warming;
        if (mode == 1) {
            const auto start = std::chrono::steady_clock::now();
            sorvane::language::warm_up();
            state.counters["warm_up_ms"] = millis_since(start);
        } else if (mode == 2) {
            warming = std::thread([] { sorvane::language::warm_up(); });
        }
        state.ResumeTiming();
        const Shown shown = show_popup(cfg, sentence(7));
        state.SetIterationTime(shown.first_paint_ms / 1000.0);
        state.counters["first_paint_ms"] = shown.first_paint_ms;
        state.counters["all_cards_ms"] = shown.all_cards_ms;
        if (warming.joinable()) warming.join();
    }
}
BENCHMARK(BM_FirstPopupOfProcess)
    ->ArgName("warm_up")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

struct Later {
    double popup_first = 0, popup_median = 0, tokenize_first = 0, tokenize_median = 0;
};

// 20 lookups from sentence `first` on: each the analysis of one sentence
// alone, then a popup of another.
Later later_lookups(sorvane::core::Config& cfg, std::size_t first) {
    std::vector<double> popups, analyses;
    for (std::size_t i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(sorvane::language::tokenize(sentence(first + 50 + i)));
        analyses.push_back(millis_since(start));
        popups.push_back(show_popup(cfg, sentence(first + i)).all_cards_ms);
    }
    return {popups[0], median({popups.begin() + 1, popups.end()}), analyses[0],
            median({analyses.begin() + 1, analyses.end()})};
}

// Resident memory once the language data are warmed up as after start, and
// after 100 lookup popups of different sentences, all closed again, with the
// event loop idle, split into anonymous and file-backed; then once the
// idle check has let go of the analyser's dictionary pages. Run it on its
// own (--benchmark_filter=IdleRss): popups of other benchmarks in the same
// process would count.
void BM_IdleRssAfterLookups(benchmark::State& state) {
    sorvane::core::Config cfg = bench_config();
    for (auto _ : state) {
        sorvane::language::warm_up();
        state.counters["warm_mib"] = resident_mib();
        for (std::size_t i = 0; i < 100; ++i) show_popup(cfg, sentence(1000 + i));
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        drain_deletions();
        state.counters["after_100_lookups_mib"] = resident_mib();
        // What of that is free memory the allocator still holds.
        malloc_trim(0);
        state.counters["after_malloc_trim_mib"] = resident_mib();
        // The rest is mostly read-only files mapped in: the analyser's
        // dictionary, the word dictionary, fonts and libraries.
        state.counters["anonymous_mib"] = memory_mib("Anonymous:");
        const auto files = mapped_files_mib();
        state.counters["analyser_dictionary_mib"] = mapped_file_mib(files, "/sys.dic");
        state.counters["word_dictionary_mib"] = mapped_file_mib(files, "/jamdict.db");
        state.counters["file_backed_mib"] = resident_mib() - memory_mib("Anonymous:");
        for (std::size_t i = 0; i < files.size() && i < 8; ++i)
            std::fprintf(stderr, "%7.1f MiB %s\n", files[i].first,
                         files[i].second.isEmpty() ? "(anonymous)" : files[i].second.constData());

        // What the idle check's release of the analyser's pages costs the
        // lookups after it: the same 20 lookups before it (the yardstick)
        // and after it, the first reported apart.
        const Later before = later_lookups(cfg, 2000);
        sorvane::language::release_idle_analyser_pages(0);  // as after the idle wait
        state.counters["after_idle_release_mib"] = resident_mib();
        state.counters["after_idle_release_anonymous_mib"] = memory_mib("Anonymous:");
        const Later after = later_lookups(cfg, 2000);
        state.counters["after_next_20_mib"] = resident_mib();
        state.counters["next_popup_first_ms"] = before.popup_first;
        state.counters["next_popup_median_ms"] = before.popup_median;
        state.counters["next_tokenize_first_ms"] = before.tokenize_first;
        state.counters["next_tokenize_median_ms"] = before.tokenize_median;
        state.counters["released_popup_first_ms"] = after.popup_first;
        state.counters["released_popup_median_ms"] = after.popup_median;
        state.counters["released_tokenize_first_ms"] = after.tokenize_first;
        state.counters["released_tokenize_median_ms"] = after.tokenize_median;
    }
}
BENCHMARK(BM_IdleRssAfterLookups)->Unit(benchmark::kMillisecond)->Iterations(1);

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
    const sorvane::testing::PrivateHome home;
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
    return home.finish(0);
}
