// The extension's word lookup under the pointer and the dictionary
// alternatives of one word, on the real analyser (MeCab over UniDic) and the
// generated dictionary (tools/build-data.sh), pitch and example data as
// installed.
//
// Every call is timed on its own: "first_ms" is the first call of the
// benchmark ("first_of_process_ms" when nothing ran before it in this
// process), "median_ms" the median of the rest. The texts and words rotate
// and no word comes twice, so the dictionary's memos answer little.
// Yardsticks in the same run: the analyser alone on the same 400-character
// texts, and the plain dictionary lookup of the same words.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "extension/extension_jobs.h"
#include "language/dictionary.h"
#include "language/single_word.h"
#include "language/tokenizer.h"
#include "support/call_times.h"
#include "support/sentences.h"
#include "support/private_home.h"

namespace {

using sorvane::bench::CallTimes;

// Whether a benchmark ran before in this process: its first call is then no
// longer the process's first.
bool anything_ran = false;

void report(benchmark::State& state, const CallTimes& times) {
    times.report(state, {}, anything_ran ? "first_ms" : "first_of_process_ms");
    anything_ran = true;
}

const char* const kEnglish[] = {
    "The committee will meet again next week to discuss the budget. ",
    "She walked along the river until the sun went down behind the hills. ",
    "Please remember to bring your passport and a copy of the booking. ",
    "Our neighbours adopted two cats from the shelter last spring. ",
    "The train was delayed by an hour because of heavy snow in the mountains. ",
    "He has been learning to play the violin since he was seven years old. ",
    "Fresh vegetables from the market taste much better than frozen ones. ",
    "The museum opens at nine and closes early on public holidays. ",
};

QString latin_text(std::size_t first) {
    QString text;
    for (std::size_t i = first; text.size() < 400; ++i) text += QString::fromLatin1(kEnglish[i % std::size(kEnglish)]);
    return text.left(400);
}

QString japanese_text(std::size_t first) { return sorvane::bench::running_text(first, 400); }

// The middle of the text, moved on past punctuation so the pointer rests on
// a word.
std::int64_t pointer_in(const QString& text) {
    const QList<uint> cps = text.toUcs4();
    const QString marks = QStringLiteral("、。？！ .,");
    qsizetype at = cps.size() / 2;
    while (at + 1 < cps.size() && marks.contains(QChar(char16_t(cps[at])))) ++at;
    return at;
}

void BM_LookupResult(benchmark::State& state, QString (*text_of)(std::size_t)) {
    CallTimes times;
    std::size_t first = 0;
    int found = 0;
    for (auto _ : state) {
        const QString text = text_of(first++);
        const std::int64_t at = pointer_in(text);
        times.start();
        const sorvane::core::Json reply = sorvane::extension::build_lookup_result(7, text, at);
        times.stop();
        found += reply.value("found", false) ? 1 : 0;
    }
    report(state, times);
    state.counters["found"] = found;
}
// One pass over the sentence list: every text starts at another sentence.
BENCHMARK_CAPTURE(BM_LookupResult, japanese_400, japanese_text)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(std::size(sorvane::bench::kSentences));
BENCHMARK_CAPTURE(BM_LookupResult, latin_400, latin_text)->Unit(benchmark::kMillisecond)->Iterations(8);

// Yardstick: the analyser alone on the same texts.
void BM_TokenizeText(benchmark::State& state, QString (*text_of)(std::size_t)) {
    CallTimes times;
    std::size_t first = 0;
    for (auto _ : state) {
        const QString text = text_of(first++);
        times.start();
        benchmark::DoNotOptimize(sorvane::language::tokenize(text));
        times.stop();
    }
    report(state, times);
}
BENCHMARK_CAPTURE(BM_TokenizeText, japanese_400, japanese_text)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(std::size(sorvane::bench::kSentences));
BENCHMARK_CAPTURE(BM_TokenizeText, latin_400, latin_text)->Unit(benchmark::kMillisecond)->Iterations(8);

constexpr qsizetype kWords = 300;

// Distinct words: the content words of the sentence list and English words
// of the texts above, each once; made on first use, after the lookups above
// had the analyser's first run.
const QStringList& words() {
    static const QStringList made = [] {
        QStringList out;
        QSet<QString> seen;
        auto add = [&](const QString& word) {
            if (!seen.contains(word)) {
                seen.insert(word);
                out << word;
            }
        };
        for (const char* line : kEnglish)
            for (const QString& w : QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                if (w.size() > 2) add(w.toLower().remove(QLatin1Char('.')));
        for (std::size_t i = 0; i < std::size(sorvane::bench::kSentences); ++i)
            for (const sorvane::language::Token& t : sorvane::language::tokenize(sorvane::bench::sentence(i)))
                if (t.surface.size() > 1) add(t.surface);
        // English and Japanese words interleaved.
        std::shuffle(out.begin(), out.end(), std::mt19937(7));
        return out.mid(0, kWords);
    }();
    return made;
}

// Times `call` once for each word, every word once.
template <class Call>
void over_words(benchmark::State& state, Call&& call) {
    const QStringList& list = words();
    if (list.size() < kWords) return state.SkipWithError("too few words");
    CallTimes times;
    qsizetype i = 0;
    for (auto _ : state) {
        const QString& word = list[i++ % list.size()];
        times.start();
        call(word);
        times.stop();
    }
    report(state, times);
}

// What the Quick Translate window and the translation job do for a typed
// word: the single-word check, then the first alternatives.
void BM_AlternativesOneWord(benchmark::State& state) {
    over_words(state, [](const QString& word) {
        if (sorvane::language::is_single_word(word))
            benchmark::DoNotOptimize(
                sorvane::language::lookup_alternatives(word).mid(0, sorvane::language::MAX_ALTERNATIVES));
    });
}
BENCHMARK(BM_AlternativesOneWord)->Unit(benchmark::kMillisecond)->Iterations(kWords);

// Yardstick: the plain dictionary lookup of the same words.
void BM_LookupOneWord(benchmark::State& state) {
    over_words(state, [](const QString& word) { benchmark::DoNotOptimize(sorvane::language::lookup(word)); });
}
BENCHMARK(BM_LookupOneWord)->Unit(benchmark::kMillisecond)->Iterations(kWords);

}  // namespace

int main(int argc, char** argv) {
    const sorvane::testing::PrivateHome home;
    if (!QFile::exists(sorvane::language::dictionary_db_path())) {
        std::fprintf(stderr, "extension_jobs_bench: the dictionary is missing; run tools/build-data.sh\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return home.finish(0);
}
