// Lookups over the real dictionary database (tools/data/build-dictionary.sh).
// Each call is timed on its own; the "median_us" counter is the median call.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QFile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "language/dictionary.h"

using sorvane::language::Dictionary;

namespace {

// Headwords to look up, many more than the memo holds.
QStringList sample_words(const QString& path, int count) {
    QStringList words;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT text FROM kanji_form WHERE common = 1 UNION "
                           "SELECT text FROM kana_form WHERE common = 1 ORDER BY 1 LIMIT ?",
                           -1, &st, nullptr);
        sqlite3_bind_int(st, 1, count);
        while (sqlite3_step(st) == SQLITE_ROW)
            words.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return words;
}

template <class Fn>
void timed(benchmark::State& state, Fn&& call) {
    std::vector<double> micros;
    micros.reserve(1 << 16);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        call();
        const auto end = std::chrono::steady_clock::now();
        if (micros.size() < micros.capacity())
            micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    if (micros.empty()) return;
    std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
}

void BM_LookupNotInMemo(benchmark::State& state) {
    Dictionary dict(sorvane::language::dictionary_db_path());
    const QStringList words = sample_words(dict.path(), 8000);
    if (words.size() <= int(Dictionary::kMemoSize)) {
        state.SkipWithError("too few words in the database");
        return;
    }
    qsizetype i = 0;
    dict.lookup(words.first());  // opens this thread's handle
    timed(state, [&] {
        benchmark::DoNotOptimize(dict.lookup(words[i]));
        i = (i + 1) % words.size();
    });
}
BENCHMARK(BM_LookupNotInMemo);

void BM_LookupMemoHit(benchmark::State& state) {
    Dictionary dict(sorvane::language::dictionary_db_path());
    const QString word = QStringLiteral("学校");
    dict.lookup(word);
    timed(state, [&] { benchmark::DoNotOptimize(dict.lookup(word)); });
}
BENCHMARK(BM_LookupMemoHit);

void BM_SearchByTwoRadicals(benchmark::State& state, QStringList radicals) {
    Dictionary dict(sorvane::language::dictionary_db_path());
    dict.list_radicals();  // loads the radical index once
    timed(state, [&] { benchmark::DoNotOptimize(dict.search_by_radicals(radicals)); });
}
BENCHMARK_CAPTURE(BM_SearchByTwoRadicals, tree_eye, QStringList{"木", "目"});
BENCHMARK_CAPTURE(BM_SearchByTwoRadicals, mouth_one, QStringList{"口", "一"});

// The facts the set-up check also asserts, read through the C++ reader.
bool database_answers() {
    Dictionary dict(sorvane::language::dictionary_db_path());
    bool ok = true;
    auto expect = [&](bool fact, const char* what) {
        if (!fact) std::fprintf(stderr, "dictionary_bench: %s\n", what);
        ok = ok && fact;
    };
    const auto school = dict.lookup("学校");
    expect(!school.isEmpty() && school[0].reading == "がっこう" && school[0].glosses.contains("school"),
           "学校 does not give がっこう with \"school\"");
    const auto iku = dict.lookup("行く");
    expect(!iku.isEmpty() && iku[0].glosses.size() >= 2, "行く has a single sense");
    const auto gaku = dict.lookup_kanji("学");
    expect(gaku.size() == 1 && !gaku[0].on_readings.isEmpty() && !gaku[0].kun_readings.isEmpty() &&
               gaku[0].grade.has_value(),
           "学 lacks readings or grade");
    const QStringList found = dict.search_by_radicals({"木", "目"});
    QStringList sorted = found;
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    expect(found.contains("相") && found == sorted, "木 and 目 do not give a sorted list with 相");
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const QString path = sorvane::language::dictionary_db_path();
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "dictionary_bench: %s is missing; run tools/build-data.sh\n", qPrintable(path));
        return 1;
    }
    if (!database_answers()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
