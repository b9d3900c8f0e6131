// One keystroke in the Voice tab's search field: the panel asks the store
// and rebuilds a table of 500 rows. We aim for under 20 ms. The yardstick is
// the store's search alone for the same query, which every keystroke pays.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "core/config.h"
#include "core/paths.h"
#include "live_audio/voice_history_panel.h"
#include "stores/sqlite_db.h"
#include "stores/voice_history.h"
#include "ui/history_table.h"
#include "support/private_home.h"

using namespace sorvane;
namespace vh = stores::voice_history;

namespace {

// Queries that each match well over 500 of the stored rows, in rotation so
// that no two keystrokes in a row ask the same.
const QStringList kQueries = {QString::fromUtf8("の"), QString::fromUtf8("は"), QString::fromUtf8("です"),
                              QStringLiteral("the"), QStringLiteral("is")};

void fill_store() {
    const QStringList japanese = {QString::fromUtf8("今日の天気は晴れです"), QString::fromUtf8("これは私の本です"),
                                  QString::fromUtf8("駅までの道は長いです"), QString::fromUtf8("猫の名前は何ですか")};
    const QStringList english = {QStringLiteral("the weather today is sunny"), QStringLiteral("this is my book"),
                                 QStringLiteral("the road to the station is long"),
                                 QStringLiteral("what is the cat's name")};
    stores::Connection c = stores::open_store_file(core::voice_history_db_path());
    vh::recent(1);  // makes the table
    for (int i = 0; i < 4000; ++i)
        c.execute(QStringLiteral("INSERT INTO voice_history (timestamp, source_text, translation) VALUES (?, ?, ?)"),
                  QStringLiteral("2026-01-01T10:00:00+00:00"), japanese[i % 4] + QString::number(i),
                  english[i % 4] + QStringLiteral(" %1").arg(i));
    c.commit();
}

struct Tab {
    core::Config cfg;
    live_audio::VoiceHistoryPanel panel{cfg};
    ui::SearchLineEdit* field = panel.findChild<ui::SearchLineEdit*>();
};

Tab& tab() {
    static Tab t;
    return t;
}

void keystrokes(benchmark::State& state) {
    Tab& t = tab();
    qsizetype next = 0;
    for (auto _ : state) t.field->setText(kQueries[next++ % kQueries.size()]);
    state.SetItemsProcessed(state.iterations());
}

// The first keystroke of a fresh tab.
void BM_SearchKeystroke_First(benchmark::State& state) { keystrokes(state); }
BENCHMARK(BM_SearchKeystroke_First)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

void BM_SearchKeystroke(benchmark::State& state) { keystrokes(state); }
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Yardstick_StoreSearch(benchmark::State& state) {
    qsizetype next = 0;
    for (auto _ : state) benchmark::DoNotOptimize(vh::search(kQueries[next++ % kQueries.size()]));
}
BENCHMARK(BM_Yardstick_StoreSearch)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    const sorvane::testing::PrivateHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    fill_store();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return home.finish(0);
}
