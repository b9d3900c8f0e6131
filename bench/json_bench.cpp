// Outside JSON with wide objects: an answer of 10^3 to 10^6 members, as a
// dashboard or AnkiConnect may send. Our parse must grow linearly with the
// member count. Yardsticks on the same texts: lexing alone (the least any
// parse costs), the library's parse into a sorted map (a tree of the same
// values without member order) and, for contrast, the ordered object's own
// insert, which scans every member on each insert (only up to 10^4 members:
// 10^5 takes minutes). Past 10^4 members the tree outgrows the caches, so
// time per member rises for the sorted map as much as for ours; 10^6 shows
// where it levels off.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <array>
#include <map>

#include "core/json.h"
#include "support/private_home.h"

namespace {

constexpr int kVariants = 4;

// Four texts per size with different keys, so no run reads a warm copy of
// the one before.
const std::array<QByteArray, kVariants>& texts(int members) {
    static std::map<int, std::array<QByteArray, kVariants>> made;
    auto [it, fresh] = made.try_emplace(members);
    if (fresh) {
        for (int v = 0; v < kVariants; ++v) {
            QByteArray& text = it->second[std::size_t(v)];
            text = "{";
            for (int i = 0; i < members; ++i) {
                if (i) text += ", ";
                text += "\"note_" + QByteArray::number((i * 7919 + v * 104729) % (members * 4)) + "_" +
                        QByteArray::number(v) + "\": {\"id\": " + QByteArray::number(i) + ", \"deck\": \"d" +
                        QByteArray::number(i % 17) + "\"}";
            }
            text += "}";
        }
    }
    return it->second;
}

struct NullSax {
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(sorvane::core::Json::number_integer_t) { return true; }
    bool number_unsigned(sorvane::core::Json::number_unsigned_t) { return true; }
    bool number_float(sorvane::core::Json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(sorvane::core::Json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool key(std::string&) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string&, const sorvane::core::Json::exception&) { return false; }
};

void report(benchmark::State& state, int members) {
    state.SetItemsProcessed(state.iterations() * members);
    state.SetBytesProcessed(state.iterations() * texts(members)[0].size());
}

void BM_ParseJson(benchmark::State& state) {
    const int members = int(state.range(0));
    std::size_t next = 0;
    for (auto _ : state) {
        sorvane::core::Json parsed = sorvane::core::parse_json(texts(members)[next++ % kVariants]);
        benchmark::DoNotOptimize(parsed);
    }
    report(state, members);
}
BENCHMARK(BM_ParseJson)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// A process's first parse of a wide answer, before anything is warm.
void BM_ParseJson_FirstCall(benchmark::State& state) { BM_ParseJson(state); }
BENCHMARK(BM_ParseJson_FirstCall)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

void BM_Yardstick_LexOnly(benchmark::State& state) {
    const int members = int(state.range(0));
    std::size_t next = 0;
    for (auto _ : state) {
        const QByteArray& text = texts(members)[next++ % kVariants];
        NullSax sax;
        benchmark::DoNotOptimize(sorvane::core::Json::sax_parse(text.constData(), text.constData() + text.size(), &sax));
    }
    report(state, members);
}
BENCHMARK(BM_Yardstick_LexOnly)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The library's parse into its sorted map (no member order kept): the cost
// of building a comparable tree of values in the same memory.
void BM_Yardstick_SortedMap(benchmark::State& state) {
    const int members = int(state.range(0));
    std::size_t next = 0;
    for (auto _ : state) {
        const QByteArray& text = texts(members)[next++ % kVariants];
        nlohmann::json parsed = nlohmann::json::parse(text.constData(), text.constData() + text.size());
        benchmark::DoNotOptimize(parsed);
    }
    report(state, members);
}
BENCHMARK(BM_Yardstick_SortedMap)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_Yardstick_OrderedInsert(benchmark::State& state) {
    const int members = int(state.range(0));
    std::size_t next = 0;
    for (auto _ : state) {
        const QByteArray& text = texts(members)[next++ % kVariants];
        sorvane::core::Json parsed = sorvane::core::Json::parse(text.constData(), text.constData() + text.size());
        benchmark::DoNotOptimize(parsed);
    }
    report(state, members);
}
BENCHMARK(BM_Yardstick_OrderedInsert)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    const sorvane::testing::PrivateHome home;
    for (const int members : {1000, 10000, 100000, 1000000}) texts(members);  // made before the first timed call
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return home.finish(0);
}
