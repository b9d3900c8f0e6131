// Lookups over the real dictionary database (tools/data/build-dictionary.sh).
// The heaviest English words are timed apart, beside bare SQLite on the
// same rows.
//
// Each sample holds more distinct words than the memo keeps and is walked in
// a cycle, so every timed call is a miss. Each call is timed on its own in
// this thread's CPU time (a shared machine's preemption left out);
// "median_us" is the median call, "worst_word_us" the slowest word's median
// over its calls (its text goes to stderr). The samples: kana headwords,
// kanji headwords, inflected forms (most find nothing), English words, and
// a mix around a fixed list of everyday and heavy words.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QFile>
#include <QHash>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "language/dictionary.h"
#include "support/private_home.h"

using sorvane::language::Dictionary;

namespace {

QStringList query_texts(const char* sql) {
    QStringList out;
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(sorvane::language::dictionary_db_path());
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// Every n-th of `all`, so the sample spreads over the whole alphabet.
QStringList spread(const QStringList& all, qsizetype count) {
    QStringList out;
    if (all.isEmpty()) return out;
    const double step = std::max(1.0, double(all.size()) / double(count));
    for (double i = 0; qsizetype(i) < all.size() && out.size() < count; i += step) out.append(all[qsizetype(i)]);
    return out;
}

constexpr qsizetype kSample = 3000;  // more than the memo holds

QStringList kana_words() {
    return spread(query_texts("SELECT DISTINCT text FROM kana_form WHERE common = 1 ORDER BY text"), kSample);
}

QStringList kanji_words() {
    return spread(query_texts("SELECT DISTINCT text FROM kanji_form WHERE common = 1 ORDER BY text"), kSample);
}

// Past and te forms made from verbs' dictionary forms, roughly as the
// analyser would hand over an inflected surface.
QStringList inflected_words() {
    const QStringList verbs = query_texts(
        "SELECT DISTINCT text FROM kanji_form WHERE text GLOB '*[るうくすつむぶぐぬ]' AND length(text) BETWEEN 2 AND 4 "
        "ORDER BY text");
    QStringList out;
    const QHash<QChar, QString> past{{u'る', "た"},   {u'う', "った"}, {u'く', "いた"}, {u'す', "した"},
                                     {u'つ', "った"}, {u'む', "んだ"}, {u'ぶ', "んだ"}, {u'ぐ', "いだ"},
                                     {u'ぬ', "んだ"}};
    const QHash<QChar, QString> te{{u'る', "て"},   {u'う', "って"}, {u'く', "いて"}, {u'す', "して"},
                                   {u'つ', "って"}, {u'む', "んで"}, {u'ぶ', "んで"}, {u'ぐ', "いで"},
                                   {u'ぬ', "んで"}};
    for (const QString& verb : spread(verbs, kSample / 2)) {
        const QString stem = verb.chopped(1);
        out << stem + past.value(verb.back()) << stem + te.value(verb.back());
    }
    return out;
}

QStringList english_words() {
    return spread(query_texts("SELECT DISTINCT g.key FROM gloss_key g JOIN entry e ON e.id = g.entry_id "
                              "WHERE e.common = 1 AND g.key NOT LIKE '% %' ORDER BY g.key"),
                  kSample);
}

// Everyday words and the heaviest ones (many entries or many senses).
const char* const kFixed[] = {"する", "ある", "いる", "なる", "こと", "もの", "行く",  "見る",
                              "食べる", "日本", "学校", "先生", "友達", "映画", "新しい", "面白い",
                              "eat",  "make", "go",   "water", "good", "time"};

QStringList mixed_words() {
    QStringList out;
    const QStringList kana = kana_words(), kanji = kanji_words();
    for (qsizetype i = 0; out.size() < kSample; ++i) {
        if (i % 10 == 0) out << QString::fromUtf8(kFixed[(i / 10) % std::size(kFixed)]);
        out << kana.value(i % kana.size()) << kanji.value(i % kanji.size());
    }
    return out;
}

// This thread's CPU time in microseconds.
double thread_cpu_us() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

void BM_LookupNotInMemo(benchmark::State& state, const char* name, QStringList (*sample)()) {
    const QStringList words = sample();
    if (words.size() <= qsizetype(Dictionary::kMemoSize)) {
        state.SkipWithError("too few words in the database");
        return;
    }
    Dictionary dict(sorvane::language::dictionary_db_path());
    dict.lookup(QStringLiteral("準備"));  // opens this thread's handle
    std::vector<double> all;
    QHash<QString, std::vector<double>> by_word;
    qsizetype i = 0;
    for (auto _ : state) {
        const QString& word = words[i];
        const double start = thread_cpu_us();
        benchmark::DoNotOptimize(dict.lookup(word));
        const double us = thread_cpu_us() - start;
        all.push_back(us);
        by_word[word].push_back(us);
        i = (i + 1) % words.size();
    }
    QString worst;
    double worst_us = 0;
    for (auto it = by_word.cbegin(); it != by_word.cend(); ++it) {
        const double m = median(it.value());
        if (m > worst_us) worst_us = m, worst = it.key();
    }
    std::vector<double> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    state.counters["median_us"] = median(all);
    state.counters["p99_us"] = sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100];
    state.counters["worst_word_us"] = worst_us;
    state.counters["words"] = double(words.size());
    // Its calls too: a single slow call is the machine, not the word.
    std::fprintf(stderr, "%s: slowest word %s (%.0f us; calls", name, qPrintable(worst), worst_us);
    for (double us : by_word[worst]) std::fprintf(stderr, " %.0f", us);
    std::fprintf(stderr, ")\n");
    // The words known to be heavy, where the sample holds them.
    for (const char* heavy : {"そう", "する", "suddenly"})
        if (by_word.contains(QString::fromUtf8(heavy)))
            std::fprintf(stderr, "%s: %s %.0f us\n", name, heavy, median(by_word[QString::fromUtf8(heavy)]));
}
// Five passes over each sample: a word's median then stands even when two of
// its calls are caught by a busy machine.
BENCHMARK_CAPTURE(BM_LookupNotInMemo, kana, "kana", kana_words)->Iterations(5 * kSample);
BENCHMARK_CAPTURE(BM_LookupNotInMemo, kanji, "kanji", kanji_words)->Iterations(5 * kSample);
BENCHMARK_CAPTURE(BM_LookupNotInMemo, inflected, "inflected", inflected_words)->Iterations(5 * kSample);
BENCHMARK_CAPTURE(BM_LookupNotInMemo, english, "english", english_words)->Iterations(5 * kSample);
BENCHMARK_CAPTURE(BM_LookupNotInMemo, mixed, "mixed", mixed_words)->Iterations(5 * kSample);

// The English words with the most entries ("you", "i" and the next), each
// looked up after more other words than the memo keeps, beside the
// yardstick: bare SQLite reading the same rows (the match row with its kept
// cards, or the entries' cards where none are kept) on one open connection.
// Both in this thread's CPU time; "first_us" is the first lookup of each
// heavy word, "median_us" the median of the rest, "entries" their count.
QStringList heavy_english_words() {
    QStringList out{QStringLiteral("you"), QStringLiteral("i")};
    for (const QString& key : query_texts("SELECT key FROM lookup_match WHERE kind = 1 "
                                          "ORDER BY length(entry_ids) DESC LIMIT 8"))
        if (!out.contains(key)) out.append(key);
    return out;
}

void BM_HeavyEnglishLookup(benchmark::State& state) {
    const QStringList heavy = heavy_english_words();
    // Words found nowhere: cheap to look up, and they push the heavy words
    // out of the memo.
    QStringList filler;
    for (qsizetype i = 0; i < qsizetype(Dictionary::kMemoSize) + 64; ++i) filler.append(QStringLiteral("zq%1").arg(i));
    Dictionary dict(sorvane::language::dictionary_db_path());
    dict.lookup(QStringLiteral("準備"));
    std::vector<double> first, rest;
    QHash<QString, std::vector<double>> by_word;  // steady state
    QHash<QString, qsizetype> shown;
    double entries = 0;
    QString worst;
    double worst_us = 0;
    for (auto _ : state) {
        for (qsizetype w = 0; w < heavy.size(); ++w) {
            state.PauseTiming();
            for (const QString& word : filler) benchmark::DoNotOptimize(dict.lookup(word));
            state.ResumeTiming();
            const double start = thread_cpu_us();
            const auto found = dict.lookup(heavy[w]);
            const double us = thread_cpu_us() - start;
            const bool steady = first.size() == std::size_t(heavy.size());
            (steady ? rest : first).push_back(us);
            if (steady) by_word[heavy[w]].push_back(us);
            if (us > worst_us && steady) worst_us = us, worst = heavy[w];
            entries += double(found.size());
            shown[heavy[w]] = found.size();
        }
    }
    state.counters["first_us"] = median(first);
    state.counters["median_us"] = median(rest);
    state.counters["max_us"] = rest.empty() ? 0 : *std::max_element(rest.begin(), rest.end());
    state.counters["entries"] = entries / double(first.size() + rest.size());
    state.counters["you_us"] = median(by_word.value(QStringLiteral("you")));
    state.counters["i_us"] = median(by_word.value(QStringLiteral("i")));
    std::fprintf(stderr, "heavy English: slowest call %s %.0f us; words (steady median us, entries):", qPrintable(worst),
                 worst_us);
    for (const QString& w : heavy) std::fprintf(stderr, " %s %.0f/%lld", qPrintable(w), median(by_word.value(w)), qlonglong(shown.value(w)));
    std::fprintf(stderr, "\n");
}
BENCHMARK(BM_HeavyEnglishLookup)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_HeavyEnglishBareSqlite(benchmark::State& state) {
    const QStringList heavy = heavy_english_words();
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(sorvane::language::dictionary_db_path());
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* match = nullptr;
    sqlite3_stmt* cards = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT m.entry_ids, k.cards FROM lookup_match m LEFT JOIN kept_cards k ON k.id = m.cards_id"
                       " WHERE m.key = ?1 AND m.kind = 1",
                       -1, &match, nullptr);
    sqlite3_prepare_v2(db,
                       "SELECT entry_id, kanji, kana, glosses, pos, notes, antonyms, see_also, source FROM entry_card"
                       " WHERE entry_id IN (SELECT value FROM json_each(?1)) ORDER BY entry_id",
                       -1, &cards, nullptr);
    std::vector<double> first, rest;
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const QString& word : heavy) {
            const QByteArray key = word.toUtf8();
            const double start = thread_cpu_us();
            sqlite3_bind_text(match, 1, key.constData(), int(key.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(match) == SQLITE_ROW) {
                bytes += std::size_t(sqlite3_column_bytes(match, 0));
                if (sqlite3_column_type(match, 1) != SQLITE_NULL) {
                    bytes += std::size_t(sqlite3_column_bytes(match, 1));
                } else {
                    const std::string list = "[" + std::string(reinterpret_cast<const char*>(sqlite3_column_text(match, 0))) + "]";
                    sqlite3_bind_text(cards, 1, list.c_str(), int(list.size()), SQLITE_TRANSIENT);
                    while (sqlite3_step(cards) == SQLITE_ROW)
                        for (int c = 1; c < 9; ++c) bytes += std::size_t(sqlite3_column_bytes(cards, c));
                    sqlite3_reset(cards);
                }
            }
            sqlite3_reset(match);
            const double us = thread_cpu_us() - start;
            (first.size() < std::size_t(heavy.size()) ? first : rest).push_back(us);
        }
    }
    benchmark::DoNotOptimize(bytes);
    sqlite3_finalize(match);
    sqlite3_finalize(cards);
    sqlite3_close(db);
    state.counters["first_us"] = median(first);
    state.counters["median_us"] = median(rest);
    state.counters["max_us"] = rest.empty() ? 0 : *std::max_element(rest.begin(), rest.end());
}
BENCHMARK(BM_HeavyEnglishBareSqlite)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_LookupMemoHit(benchmark::State& state) {
    Dictionary dict(sorvane::language::dictionary_db_path());
    const QString word = QStringLiteral("学校");
    dict.lookup(word);
    for (auto _ : state) benchmark::DoNotOptimize(dict.lookup(word));
}
BENCHMARK(BM_LookupMemoHit);

// A reader's first call that needs data read whole from the database: the
// radical index, or the written forms the analyser's compound check uses.
void BM_FirstCallOfReader(benchmark::State& state, void (*call)(Dictionary&)) {
    for (auto _ : state) {
        state.PauseTiming();
        auto dict = std::make_unique<Dictionary>(sorvane::language::dictionary_db_path());
        dict->lookup(QStringLiteral("準備"));  // the handle is the lookup's cost, not the data's
        state.ResumeTiming();
        call(*dict);
    }
}
BENCHMARK_CAPTURE(BM_FirstCallOfReader, radicals,
                  [](Dictionary& d) {
                      benchmark::DoNotOptimize(d.search_by_radicals({"木", "目"}));
                  })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK_CAPTURE(BM_FirstCallOfReader, written_forms,
                  [](Dictionary& d) { benchmark::DoNotOptimize(d.readings_of("日本語")); })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);

void BM_SearchByTwoRadicals(benchmark::State& state, QStringList radicals) {
    Dictionary dict(sorvane::language::dictionary_db_path());
    dict.list_radicals();  // loads the radical index once
    for (auto _ : state) benchmark::DoNotOptimize(dict.search_by_radicals(radicals));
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
    const sorvane::testing::PrivateHome home;
    const QString path = sorvane::language::dictionary_db_path();
    if (!QFile::exists(path)) {
        std::fprintf(stderr, "dictionary_bench: %s is missing; run tools/build-data.sh\n", qPrintable(path));
        return 1;
    }
    if (!database_answers()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return home.finish(0);
}
