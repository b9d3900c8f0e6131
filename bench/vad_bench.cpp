// One frame (512 samples, 32 ms of sound) through the built-in detector, as a
// transcriber does 31.25 times a second; it must stay well under 32 ms, and
// we aim for a hundredth of that. The yardstick is the cheapest pass over the
// same frame: converting it to the 16-bit samples the detector reads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "live_audio/vad.h"
#include "support/private_home.h"

using namespace sorvane::live_audio;

namespace {

// Ten seconds of alternating voiced sound, noise and silence, so the
// detector moves through all its states and no frame repeats soon.
const std::vector<AudioBlock>& frames() {
    static const std::vector<AudioBlock> all = [] {
        std::mt19937 random(11);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        std::vector<AudioBlock> out;
        double phase = 0.0;
        for (int f = 0; f < 313; ++f) {
            AudioBlock frame(VAD_FRAME_SAMPLES);
            const int part = (f / 20) % 3;  // 0.64 s of each
            for (float& s : frame) {
                phase += 2 * std::numbers::pi * 150.0 / VAD_SAMPLE_RATE;
                double v = 0.0;
                if (part == 0)
                    for (int h = 1; h <= 10; ++h) v += 0.25 * std::sin(h * phase) / h;
                s = static_cast<float>(v) + (part == 2 ? 0.0f : noise(random));
            }
            out.push_back(std::move(frame));
        }
        return out;
    }();
    return all;
}

void detect(benchmark::State& state) {
    StreamingVad vad;
    std::size_t next = 0;
    for (auto _ : state) benchmark::DoNotOptimize(vad.process_frame(frames()[next++ % frames().size()]));
    state.SetItemsProcessed(state.iterations());
}

// The very first frame of a fresh detector, before anything is warm.
void BM_ProcessFrame_FirstCall(benchmark::State& state) { detect(state); }
BENCHMARK(BM_ProcessFrame_FirstCall)->Unit(benchmark::kMicrosecond)->Iterations(1)->Repetitions(1);

void BM_ProcessFrame(benchmark::State& state) { detect(state); }
BENCHMARK(BM_ProcessFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Building a detector, once per transcriber run.
void BM_BuildDetector(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(StreamingVad{});
}
BENCHMARK(BM_BuildDetector)->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

void BM_Yardstick_ToInt16(benchmark::State& state) {
    std::vector<int16_t> out(VAD_FRAME_SAMPLES);
    std::size_t next = 0;
    for (auto _ : state) {
        const AudioBlock& frame = frames()[next++ % frames().size()];
        for (std::size_t i = 0; i < frame.size(); ++i)
            out[i] = static_cast<int16_t>(std::lrint(std::clamp(frame[i], -1.0f, 1.0f) * 32767.0f));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Yardstick_ToInt16)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    const sorvane::testing::PrivateHome home;
    frames();  // made before the first timed call
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return home.finish(0);
}
