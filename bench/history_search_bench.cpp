// One keystroke in the History window's search field, timed from the key
// event until the rebuilt table has painted, over 100,000 stored
// translations; beside it, the store's search alone for the same queries,
// and the yardstick: a bare LIKE scan over both columns on a connection of
// its own, as the store searched before its trigram index. The store search
// and the scan run again over 1,000,000 rows, and the file's size with and
// without the index is reported. Queries rotate so no two timed ones in a
// row are alike. "first_ms" is the first timed call of its benchmark (the
// first of the process for the keystroke with many matches), "median_ms"
// the median of the rest, "cpu_median_ms" the same in this thread's CPU
// time.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QTableWidget>
#include <QTemporaryDir>

#include "core/paths.h"
#include "support/call_times.h"
#include "core/time_util.h"
#include "stores/history.h"
#include "stores/sqlite_db.h"
#include "tool_windows/translation_history_panel.h"
#include "ui/history_table.h"
#include "ui/theme.h"
#include "support/private_home.h"

namespace {

namespace history = sorvane::stores::history;

constexpr int kRows = 100000;
int rows_now = 0;

// Stored rows up to `rows`, through the table (and so its index's triggers).
void fill_history(int rows) {
    history::recent(1);
    sorvane::stores::run_operation(
        sorvane::stores::Connection::open(sorvane::core::history_db_path()), [&](sorvane::stores::Connection& c) {
            const QString now = sorvane::core::utc_now_iso();
            sorvane::stores::Statement st = c.prepare(
                QStringLiteral("INSERT INTO history (timestamp, source_text, translation) VALUES (?, ?, ?)"));
            for (int i = rows_now; i < rows; ++i) {
                st.reset();
                st.bind_all(now, QStringLiteral("今日は文章%1を読みました。").arg(i),
                            QStringLiteral("Today I read sentence number %1 about a cat.").arg(i));
                st.run();
            }
        });
    rows_now = rows;
}

// Queries whose last character is the timed keystroke. "many": over 500
// matches (the table's 500 newest); "few": a handful; "none": no row.
enum Kind { kFew = 0, kMany = 1, kNone = 2 };
QString query(int kind, int n) {
    static const char* const common[] = {"cat", "about", "sentence", "number", "read", "Today", "I re", "ut a"};
    if (kind == kMany) return QString::fromLatin1(common[n % 8]);
    if (kind == kNone) return QStringLiteral("dog number %1").arg(n);
    return QStringLiteral("number %1").arg((n * 7919) % rows_now);  // 1 to 11 matches
}

// The search as it was: LIKE over both columns, newest first.
std::size_t like_scan(const QString& q) {
    sorvane::stores::Connection c = sorvane::stores::Connection::open(sorvane::core::history_db_path());
    sorvane::stores::Statement st = c.prepare(
        QStringLiteral("SELECT id, timestamp, source_text, translation FROM history "
                       "WHERE source_text LIKE ?1 OR translation LIKE ?1 ORDER BY id DESC LIMIT 500"));
    st.bind_all(QLatin1Char('%') + q + QLatin1Char('%'));
    std::size_t n = 0;
    while (st.step()) n += std::size_t(st.text(2).size());
    return n;
}

double mib(qint64 bytes) { return double(bytes) / (1024.0 * 1024.0); }

// The file's size, and that of a copy without the index.
void report_file_sizes(benchmark::State& state) {
    const QString path = sorvane::core::history_db_path();
    state.counters["file_mib"] = mib(QFileInfo(path).size());
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("plain.sqlite3"));
    {
        sorvane::stores::Connection c = sorvane::stores::Connection::open(path);
        c.execute(QStringLiteral("VACUUM INTO ?"), copy);
    }
    sorvane::stores::Connection c = sorvane::stores::Connection::open(copy);
    for (const char* sql : {"DROP TRIGGER history_fts_insert", "DROP TRIGGER history_fts_delete",
                            "DROP TRIGGER history_fts_update", "DROP TABLE history_fts", "VACUUM"})
        c.execute(QString::fromLatin1(sql));
    state.counters["file_without_index_mib"] = mib(QFileInfo(copy).size());
}

struct Typing {
    sorvane::tool_windows::TranslationHistoryPanel panel;
    Typing() {
        panel.resize(1000, 560);
        panel.show();
        panel.show_search();
        QApplication::processEvents();
    }
    // Types all but the last character untimed, then times the last key.
    void keystroke(benchmark::State& state, const QString& q, sorvane::bench::CallTimes& times) {
        state.PauseTiming();
        panel.search_input()->setText(q.chopped(1));
        QApplication::processEvents();
        state.ResumeTiming();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(q.back()));
        times.start();
        QCoreApplication::sendEvent(panel.search_input(), &press);
        panel.table()->viewport()->repaint();
        times.stop();
    }
};

void BM_KeystrokeToTable(benchmark::State& state) {
    fill_history(kRows);
    const int kind = int(state.range(0));
    Typing typing;
    sorvane::bench::CallTimes times;
    int n = kind == kMany ? 0 : 100;
    for (auto _ : state) {
        const QString q = query(kind, n++);
        typing.keystroke(state, q, times);
        if (typing.panel.search_input()->text() != q) state.SkipWithError("the keystroke did not arrive");
    }
    times.report(state);
    state.counters["rows_shown"] = typing.panel.table()->rowCount();
}
BENCHMARK(BM_KeystrokeToTable)->Arg(kMany)->Arg(kFew)->ArgName("kind")->Unit(benchmark::kMillisecond)->Iterations(40);

// Arguments: the rows stored, and the kind of query.
void BM_StoreSearchAlone(benchmark::State& state) {
    fill_history(int(state.range(0)));
    const int kind = int(state.range(1));
    sorvane::bench::CallTimes times;
    int n = kind == kMany ? 0 : 100;
    for (auto _ : state) {
        const QString q = query(kind, n++);
        times.start();
        benchmark::DoNotOptimize(history::search(q));
        times.stop();
    }
    times.report(state);
    if (kind == kFew) report_file_sizes(state);
}

void BM_BareLikeScan(benchmark::State& state) {
    fill_history(int(state.range(0)));
    const int kind = int(state.range(1));
    sorvane::bench::CallTimes times;
    int n = kind == kMany ? 0 : 100;
    for (auto _ : state) {
        const QString q = query(kind, n++);
        times.start();
        benchmark::DoNotOptimize(like_scan(q));
        times.stop();
    }
    times.report(state);
}

void search_args(benchmark::internal::Benchmark* b, int rows) {
    b->ArgNames({"rows", "kind"})->Unit(benchmark::kMillisecond)->Iterations(40);
    for (const int kind : {kMany, kFew, kNone}) b->Args({rows, kind});
}
BENCHMARK(BM_StoreSearchAlone)->Apply([](auto* b) { search_args(b, kRows); });
BENCHMARK(BM_BareLikeScan)->Apply([](auto* b) { search_args(b, kRows); });
BENCHMARK(BM_StoreSearchAlone)->Apply([](auto* b) { search_args(b, 10 * kRows); });
BENCHMARK(BM_BareLikeScan)->Apply([](auto* b) { search_args(b, 10 * kRows); });

}  // namespace

int main(int argc, char** argv) {
    const sorvane::testing::PrivateHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication app(argc, argv);
    app.setStyleSheet(sorvane::ui::theme::STYLESHEET());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return home.finish(0);
}
