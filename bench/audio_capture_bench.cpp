// Converting one capture buffer (1,024 stereo frames at 48 kHz) to a 16 kHz
// mono block, as the capture callback does for every buffer; the callback
// has about 21 ms per buffer. The channel average alone (a 16 kHz stereo
// buffer, no rate change) is the yardstick.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "live_audio/audio_capture.h"
#include "support/private_home.h"

using namespace sorvane::live_audio;

namespace {

// Distinct noisy buffers, cycled so no run sees the same input twice in a row.
const std::vector<std::vector<float>>& buffers() {
    static const std::vector<std::vector<float>> all = [] {
        std::mt19937 random(7);
        std::uniform_real_distribution<float> sample(-0.8f, 0.8f);
        std::vector<std::vector<float>> out(64);
        for (auto& buffer : out) {
            buffer.resize(FRAMES_PER_BUFFER * 2);
            for (float& s : buffer) s = sample(random);
        }
        return out;
    }();
    return all;
}

void convert(benchmark::State& state, int rate) {
    std::size_t next = 0;
    for (auto _ : state) {
        const std::vector<float>& buffer = buffers()[next++ % buffers().size()];
        benchmark::DoNotOptimize(resample_to_16k_mono(buffer, rate, 2));
    }
}

// The very first conversion of the process, before anything is warm.
void BM_Resample48kStereo_FirstCall(benchmark::State& state) { convert(state, 48000); }
BENCHMARK(BM_Resample48kStereo_FirstCall)->Unit(benchmark::kMicrosecond)->Iterations(1)->Repetitions(1);

void BM_Resample48kStereo(benchmark::State& state) { convert(state, 48000); }
BENCHMARK(BM_Resample48kStereo)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Downmix16kStereo(benchmark::State& state) { convert(state, CAPTURE_SAMPLE_RATE); }
BENCHMARK(BM_Downmix16kStereo)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    const sorvane::testing::PrivateHome home;
    buffers();  // made before the first timed call
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return home.finish(0);
}
