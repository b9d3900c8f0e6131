// tokenize over about 1 MB of Japanese text, against MeCab parsing the same
// text on its own in the same pieces with one model. Two texts: prose that
// cycles through a few sentences, and sentences whose words walk through the
// dictionary's common written forms, so the words met are too many for the
// analyser to keep every one from the round before.
#include <benchmark/benchmark.h>
#include <mecab.h>
#include <sqlite3.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "language/dictionary.h"
#include "language/mecab_analyzer.h"
#include "language/tokenizer.h"
#include "language/word_units.h"
#include "support/private_home.h"

using namespace sorvane::language;

namespace {

// Varied prose: narrative, dialogue, news, loanwords, numbers, punctuation.
const char* const kSentences[] = {
    "友達がプレゼントをくれた。",
    "昨日の夜、駅前の小さな喫茶店でコーヒーを飲みながら本を読んでいました。",
    "「明日は雨が降るかもしれないから、傘を持って行ったほうがいいよ」と母が言った。",
    "政府は二〇二四年度の予算案を閣議決定し、防衛費の増額を盛り込んだ。",
    "このアプリケーションはユーザーインターフェースが分かりやすく、初心者にも使いやすい。",
    "彼女は東京大学を卒業した後、アメリカの研究所で三年間働いていた。",
    "静かな森の中を歩いていると、遠くから鳥の鳴き声が聞こえてきた。",
    "すみません、この近くに郵便局はありますか？",
    "会議は午後３時から始まる予定でしたが、部長の到着が遅れたため延期されました。",
    "子供たちは公園で元気に遊んでいて、なかなか家に帰ろうとしなかった。",
    "新しいスマートフォンを買ったけれど、設定がよく分からなくて困っている。",
    "日本の伝統的な料理には、季節の食材を大切にするという考え方がある。",
    "もし時間があれば、週末に一緒に映画を見に行きませんか。",
    "地震の影響で、東北地方の一部の地域では停電が続いている。",
    "先生に質問したかったのに、授業が終わるとすぐに帰ってしまった。",
    "このラーメン屋は行列ができるほど人気で、一時間待つことも珍しくない。",
};

// Sentence n, n = 0, 1, ..., until min_bytes of UTF-8, a line break after
// every fifth.
QString running_text(std::size_t min_bytes, const std::function<QString(std::size_t)>& sentence) {
    QString text;
    std::size_t bytes = 0;
    for (std::size_t n = 0; bytes < min_bytes; ++n) {
        const QString s = sentence(n);
        text += s;
        bytes += std::size_t(s.toUtf8().size());
        if (n % 5 == 4) {
            text += u'\n';
            ++bytes;
        }
    }
    return text;
}

QString prose(std::size_t min_bytes) {
    return running_text(min_bytes, [](std::size_t n) { return QString::fromUtf8(kSentences[n % std::size(kSentences)]); });
}

// The dictionary's common written forms, in its own order.
QStringList common_written_forms() {
    QStringList out;
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(dictionary_db_path());
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT DISTINCT text FROM kanji_form WHERE common = 1 ORDER BY text", -1, &st,
                               nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                out.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

// Sentence frames filled in turn with the common written forms, taken with a
// stride so neighbours differ; empty when the dictionary is missing.
QString wide_vocabulary(std::size_t min_bytes) {
    const char* const frames[] = {
        "%1は%2の%3だと聞いた。",
        "昨日、%1と%2について%3の人と話しました。",
        "%1を使って%2を作るのは%3より難しい。",
        "「%1」と「%2」と「%3」の違いを調べている。",
    };
    const QStringList words = common_written_forms();
    if (words.isEmpty()) return QString();
    const std::size_t n = std::size_t(words.size());
    auto word = [&](std::size_t k) { return words[qsizetype(k * 7919 % n)]; };
    return running_text(min_bytes, [&](std::size_t i) {
        return QString::fromUtf8(frames[i % std::size(frames)]).arg(word(3 * i), word(3 * i + 1), word(3 * i + 2));
    });
}

const char* const kTexts[] = {"prose", "wide_vocabulary"};

const QString& text(std::int64_t kind) {
    static const QString texts[] = {prose(1 << 20), wide_vocabulary(1 << 20)};
    return texts[kind];
}

std::int64_t text_bytes(std::int64_t kind) { return text(kind).toUtf8().size(); }

// Names the text; false, with the run skipped, when it could not be made.
bool pick_text(benchmark::State& state) {
    state.SetLabel(kTexts[state.range(0)]);
    if (!text(state.range(0)).isEmpty()) return true;
    state.SkipWithError("the dictionary is not installed (tools/build-data.sh)");
    return false;
}

// MeCab alone, the floor any tokenizer on it can reach: the model loaded once,
// the text fed in the same pieces the analyser cuts, each ending in a NUL as
// MeCab needs, every node's surface and features touched, nothing converted.
class RawMecab {
public:
    // The pieces are cut and copied here, outside any timing.
    explicit RawMecab(const QString& text) {
        const QByteArray dir(kUnidicDir);
        const QByteArray rc = dir + "/dicrc";
        char arg0[] = "mecab", arg1[] = "-d", arg3[] = "-r";
        char* argv[] = {arg0, arg1, const_cast<char*>(dir.constData()), arg3, const_cast<char*>(rc.constData())};
        model_.reset(MeCab::createModel(5, argv));
        if (model_) tagger_.reset(model_->createTagger());
        const QByteArray utf8 = text.toUtf8();
        const std::string_view all(utf8.constData(), std::size_t(utf8.size()));
        for (std::size_t start = 0, end = 0; start < all.size(); start = end) {
            end = detail::piece_end(all, start);
            pieces_.emplace_back(all.substr(start, end - start));
        }
    }
    bool ok() const { return tagger_ != nullptr; }

    std::size_t parse() {
        std::unique_ptr<MeCab::Lattice> lattice(model_->createLattice());
        std::size_t nodes = 0, touched = 0;
        for (const std::string& piece : pieces_) {
            lattice->set_sentence(piece.c_str(), piece.size());
            tagger_->parse(lattice.get());
            for (const MeCab::Node* n = lattice->bos_node(); n; n = n->next) {
                touched += n->length + std::size_t(n->feature[0]);
                ++nodes;
            }
        }
        benchmark::DoNotOptimize(touched);
        return nodes;
    }

private:
    std::vector<std::string> pieces_;
    std::unique_ptr<MeCab::Model> model_;
    std::unique_ptr<MeCab::Tagger> tagger_;
};

void BM_Tokenize(benchmark::State& state) {
    if (!pick_text(state)) return;
    const QString& t = text(state.range(0));
    default_analyzer();  // load the dictionary outside the timing
    std::size_t tokens = 0;
    for (auto _ : state) {
        const QList<Token> result = tokenize(t);
        tokens = std::size_t(result.size());
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(state.iterations() * text_bytes(state.range(0)));
    state.counters["tokens"] = double(tokens);
}

void BM_MecabRawParse(benchmark::State& state) {
    if (!pick_text(state)) return;
    RawMecab raw(text(state.range(0)));
    if (!raw.ok()) {
        state.SkipWithError("MeCab/UniDic not installed");
        return;
    }
    std::size_t nodes = 0;
    for (auto _ : state) nodes = raw.parse();
    state.SetBytesProcessed(state.iterations() * text_bytes(state.range(0)));
    state.counters["nodes"] = double(nodes);
}

// Both over the same text in turn, each round timed apart in this thread's
// CPU time (a shared machine's preemption left out). The first round is
// reported apart ("first_*": run one text alone for a fresh process's); the
// "ratio" is the median tokenize time over the median raw time of the rounds
// after it.
void BM_TokenizeOverRaw(benchmark::State& state) {
    if (!pick_text(state)) return;
    const QString& t = text(state.range(0));
    RawMecab raw(t);
    if (!raw.ok()) {
        state.SkipWithError("MeCab/UniDic not installed");
        return;
    }
    default_analyzer();
    std::vector<double> raw_ms, tok_ms;
    auto cpu_ms = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    };
    for (auto _ : state) {
        const double t0 = cpu_ms();
        raw.parse();
        const double t1 = cpu_ms();
        const QList<Token> result = tokenize(t);
        const double t2 = cpu_ms();
        benchmark::DoNotOptimize(result.data());
        raw_ms.push_back(t1 - t0);
        tok_ms.push_back(t2 - t1);
    }
    if (raw_ms.size() < 2) return;
    auto median = [](std::vector<double> v) {
        v.erase(v.begin());  // the first round
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    state.counters["first_raw_ms"] = raw_ms.front();
    state.counters["first_tokenize_ms"] = tok_ms.front();
    state.counters["first_ratio"] = tok_ms.front() / raw_ms.front();
    state.counters["raw_ms"] = median(raw_ms);
    state.counters["tokenize_ms"] = median(tok_ms);
    state.counters["ratio"] = median(tok_ms) / median(raw_ms);
}

// MeCab's units of one text, recorded once and given back on each call, so
// what runs after the analyser is timed without the analyser's own noise.
class ReplayAnalyzer final : public Analyzer {
public:
    ReplayAnalyzer(const Analyzer& base, const QString& text) {
        base.analyze(text, [this](Morpheme&& m) { units_.push_back(std::move(m)); });
    }
    using Analyzer::analyze;
    void analyze(const QString&, const Sink& sink) const override {
        for (const Morpheme& m : units_) sink(Morpheme(m));
    }

private:
    std::vector<Morpheme> units_;
};

// What the compound check's dictionary readings cost: tokenize over MeCab's
// recorded units wrapped twice, with the dictionary's readings and with none
// (the yardstick), in turn, each round in this thread's CPU time. The first
// round (which reads the dictionary's written forms in a fresh process) is
// reported apart; "check_ms" is the median difference of the rounds after.
void BM_CompoundCheck(benchmark::State& state) {
    if (!pick_text(state)) return;
    const QString& t = text(state.range(0));
    std::unique_ptr<Analyzer> mecab;
    try {
        mecab = make_mecab_analyzer();
    } catch (const AnalyzerUnavailable&) {
        state.SkipWithError("MeCab/UniDic not installed");
        return;
    }
    const ReplayAnalyzer replay(*mecab, t);
    const WordUnitAnalyzer with(replay, [](const QString& written) { return dictionary().readings_of(written); });
    const WordUnitAnalyzer without(replay, [](const QString&) { return QList<QStringList>(); });
    auto cpu_ms = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
    };
    std::vector<double> with_ms, without_ms;
    for (auto _ : state) {
        const double t0 = cpu_ms();
        const QList<Token> a = tokenize(t, without);
        const double t1 = cpu_ms();
        const QList<Token> b = tokenize(t, with);
        const double t2 = cpu_ms();
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        without_ms.push_back(t1 - t0);
        with_ms.push_back(t2 - t1);
    }
    if (with_ms.size() < 2) return;
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    std::vector<double> diff;
    for (std::size_t i = 1; i < with_ms.size(); ++i) diff.push_back(with_ms[i] - without_ms[i]);
    state.counters["first_check_ms"] = with_ms.front() - without_ms.front();
    state.counters["check_ms"] = median(diff);
    state.counters["without_ms"] = median(std::vector<double>(without_ms.begin() + 1, without_ms.end()));
}

}  // namespace

BENCHMARK(BM_TokenizeOverRaw)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_CompoundCheck)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_MecabRawParse)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tokenize)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    const sorvane::testing::PrivateHome home;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return home.finish(0);
}
