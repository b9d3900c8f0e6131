// tokenize over about 1 MB of Japanese prose, against MeCab parsing the same
// text on its own in the same pieces with one model.
#include <benchmark/benchmark.h>
#include <mecab.h>

#include <QByteArray>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string_view>
#include <vector>

#include "language/mecab_analyzer.h"
#include "language/tokenizer.h"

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

QString prose(std::size_t min_bytes) {
    QString text;
    std::size_t bytes = 0;
    for (std::size_t n = 0; bytes < min_bytes; ++n) {
        const QString s = QString::fromUtf8(kSentences[n % std::size(kSentences)]);
        text += s;
        bytes += std::size_t(s.toUtf8().size());
        if (n % 5 == 4) {
            text += u'\n';
            ++bytes;
        }
    }
    return text;
}

const QString& text() {
    static const QString t = prose(1 << 20);
    return t;
}

std::int64_t text_bytes() { return text().toUtf8().size(); }

// MeCab alone, the floor any tokenizer on it can reach: the model loaded once,
// the text fed in the same pieces the analyser cuts, every node's surface and
// features touched, nothing converted.
class RawMecab {
public:
    // Where the analyser cuts `text` is worked out here, outside any timing.
    explicit RawMecab(const QString& text) : utf8_(text.toUtf8()) {
        const QByteArray dir(kUnidicDir);
        const QByteArray rc = dir + "/dicrc";
        char arg0[] = "mecab", arg1[] = "-d", arg3[] = "-r";
        char* argv[] = {arg0, arg1, const_cast<char*>(dir.constData()), arg3, const_cast<char*>(rc.constData())};
        model_.reset(MeCab::createModel(5, argv));
        if (model_) tagger_.reset(model_->createTagger());
        const std::string_view all(utf8_.constData(), std::size_t(utf8_.size()));
        for (std::size_t start = 0; start < all.size();) ends_.push_back(start = detail::piece_end(all, start));
    }
    bool ok() const { return tagger_ != nullptr; }

    std::size_t parse() {
        std::unique_ptr<MeCab::Lattice> lattice(model_->createLattice());
        std::size_t nodes = 0, touched = 0, start = 0;
        for (const std::size_t end : ends_) {
            lattice->set_sentence(utf8_.constData() + start, end - start);
            tagger_->parse(lattice.get());
            for (const MeCab::Node* n = lattice->bos_node(); n; n = n->next) {
                touched += n->length + std::size_t(n->feature[0]);
                ++nodes;
            }
            start = end;
        }
        benchmark::DoNotOptimize(touched);
        return nodes;
    }

private:
    QByteArray utf8_;
    std::vector<std::size_t> ends_;
    std::unique_ptr<MeCab::Model> model_;
    std::unique_ptr<MeCab::Tagger> tagger_;
};

void BM_Tokenize(benchmark::State& state) {
    const QString& t = text();
    default_analyzer();  // load the dictionary outside the timing
    std::size_t tokens = 0;
    for (auto _ : state) {
        const QList<Token> result = tokenize(t);
        tokens = std::size_t(result.size());
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(state.iterations() * text_bytes());
    state.counters["tokens"] = double(tokens);
}

void BM_MecabRawParse(benchmark::State& state) {
    RawMecab raw(text());
    if (!raw.ok()) {
        state.SkipWithError("MeCab/UniDic not installed");
        return;
    }
    std::size_t nodes = 0;
    for (auto _ : state) nodes = raw.parse();
    state.SetBytesProcessed(state.iterations() * text_bytes());
    state.counters["nodes"] = double(nodes);
}

// Both over the same text in turn, each round timed apart in this thread's
// CPU time (a shared machine's preemption left out); "ratio" is the median
// tokenize time over the median raw time of the same run.
void BM_TokenizeOverRaw(benchmark::State& state) {
    RawMecab raw(text());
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
        const QList<Token> result = tokenize(text());
        const double t2 = cpu_ms();
        benchmark::DoNotOptimize(result.data());
        raw_ms.push_back(t1 - t0);
        tok_ms.push_back(t2 - t1);
    }
    auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    state.counters["raw_ms"] = median(raw_ms);
    state.counters["tokenize_ms"] = median(tok_ms);
    state.counters["ratio"] = median(tok_ms) / median(raw_ms);
}

}  // namespace

BENCHMARK(BM_MecabRawParse)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TokenizeOverRaw)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(9);

BENCHMARK_MAIN();
