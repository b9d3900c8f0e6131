// From the end of an utterance's closing silence to its translation on the
// GUI thread: capture, detection, recognition, storing and translating one
// utterance through a whole session. The recogniser answers at once and the
// translation comes from a chat server on 127.0.0.1 that answers at once, so
// what is left is the session's own path. We aim for under 50 ms past the
// configured silence. The yardstick is the same translation request alone,
// on a worker thread, to the same server.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <random>

#include "live_audio/asr.h"
#include "live_audio/audio_capture.h"
#include "live_audio/live_audio.h"
#include "live_audio/vad.h"
#include "services/translate.h"
#include "support/fake_http_server.h"
#include "support/private_home.h"

using namespace sorvane;
using namespace sorvane::live_audio;

namespace {

constexpr int kBlock = 1024;

// One 16 kHz mono device whose stream hands its callback to the bench.
class BenchHost : public AudioHost {
public:
    std::mutex mutex;
    AudioCallback callback;
    QList<LoopbackDevice> loopback_devices() override { return {{1, "Bench [Loopback]", 16000.0, 1}}; }
    LoopbackDevice device_info(int) override { return {1, "Bench [Loopback]", 16000.0, 1}; }
    std::unique_ptr<AudioStream> open_input(int, int, int, int, AudioCallback cb) override {
        std::lock_guard lock(mutex);
        callback = std::move(cb);
        return std::make_unique<Stream>();
    }
    void feed(std::span<const float> block) {
        std::lock_guard lock(mutex);
        if (callback) callback(block);
    }

private:
    struct Stream : AudioStream {
        bool is_active() override { return true; }
        void stop() override {}
        void close() override {}
    };
};

class InstantModel : public WhisperModel {
public:
    std::atomic<int> count{0};
    std::vector<RunnerSegment> transcribe(std::span<const float>, const DecodeOptions&) override {
        return {RunnerSegment{QStringLiteral("発話%1").arg(++count), 0.0, 1.0, -0.1, 0.0}};
    }
};

class InstantRunner : public WhisperRunner {
public:
    bool available() const override { return true; }
    QString name() const override { return QStringLiteral("bench"); }
    std::optional<QString> repository_for(const QString&) const override { return QStringLiteral("bench/model"); }
    std::shared_ptr<WhisperModel> load(const ModelLoad&) override { return std::make_shared<InstantModel>(); }
};

// Voiced sound (a buzz with harmonics and a little noise), then silence.
std::vector<float> utterance_audio(int voiced_ms, int silence_ms, unsigned seed) {
    std::mt19937 random(seed);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    std::vector<float> out;
    double phase = 0.0;
    const double pitch = 120.0 + seed % 60;
    for (int i = 0; i < voiced_ms * 16; ++i) {
        phase += 2 * std::numbers::pi * pitch / 16000.0;
        double v = 0.0;
        for (int h = 1; h <= 10; ++h) v += 0.25 * std::sin(h * phase) / h;
        out.push_back(static_cast<float>(v) + noise(random));
    }
    out.resize(out.size() + static_cast<size_t>(silence_ms) * 16, 0.0f);
    return out;
}

void wait_for(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeout_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

struct Rig {
    testing::FakeHttpServer server;
    std::shared_ptr<BenchHost> host = std::make_shared<BenchHost>();
    core::Config cfg;
    std::unique_ptr<LiveAudioSession> session;
    int translated = 0;

    Rig() {
        server.route("POST", "/v1/chat/completions",
                     testing::FakeResponse::json(
                         R"({"choices": [{"message": {"role": "assistant", "content": "an utterance"}}]})"));
        audio_hosts().replace([h = host] { return h; });
        set_whisper_runner(std::make_shared<InstantRunner>());
        cfg.live_audio_device_name = QStringLiteral("Bench [Loopback]");
        cfg.translate_engine = QStringLiteral("custom");
        cfg.custom_llm_base_url = server.base_url() + "/v1";
        cfg.custom_llm_model = QStringLiteral("bench");
        session = std::make_unique<LiveAudioSession>(cfg);
        QObject::connect(session.get(), &LiveAudioSession::translation_ready, [this] { ++translated; });
        wait_for([this] { return session->capture() != nullptr && host->callback != nullptr; }, 10000);
    }
};

// Made on first use, gone before the application object.
std::unique_ptr<Rig>& rig_holder() {
    static std::unique_ptr<Rig> r;
    return r;
}

Rig& rig() {
    if (!rig_holder()) rig_holder() = std::make_unique<Rig>();
    return *rig_holder();
}

// Feeds one utterance as fast as capture takes it; the clock starts with the
// block that completes the configured silence after the speech, and the
// blocks after it (more silence) go in on the clock.
bool one_utterance(benchmark::State& state, unsigned seed) {
    Rig& r = rig();
    constexpr int kVoicedMs = 700;
    const std::vector<float> audio = utterance_audio(kVoicedMs, r.cfg.live_audio_vad_silence_ms + 320, seed);
    const size_t silence_end = static_cast<size_t>(kVoicedMs + r.cfg.live_audio_vad_silence_ms) * 16;
    const int before = r.translated;
    state.PauseTiming();
    size_t at = 0;
    for (; at + kBlock <= silence_end - kBlock; at += kBlock)
        r.host->feed(std::span<const float>(audio).subspan(at, kBlock));
    state.ResumeTiming();
    for (; at + kBlock <= audio.size(); at += kBlock) r.host->feed(std::span<const float>(audio).subspan(at, kBlock));
    wait_for([&] { return r.translated > before; }, 10000);
    if (r.translated > before) return true;
    state.SkipWithError("no translation arrived");
    return false;
}

void BM_SilenceEndToTranslation_First(benchmark::State& state) {
    for (auto _ : state)
        if (!one_utterance(state, 1)) break;
}
BENCHMARK(BM_SilenceEndToTranslation_First)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1)->UseRealTime();

void BM_SilenceEndToTranslation(benchmark::State& state) {
    unsigned seed = 2;
    for (auto _ : state)
        if (!one_utterance(state, seed++)) break;
}
BENCHMARK(BM_SilenceEndToTranslation)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_Yardstick_TranslationRequest(benchmark::State& state) {
    Rig& r = rig();
    int n = 0;
    for (auto _ : state) benchmark::DoNotOptimize(services::translate(QStringLiteral("発話%1").arg(n++), r.cfg));
}
BENCHMARK(BM_Yardstick_TranslationRequest)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    const sorvane::testing::PrivateHome home;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (rig_holder()) rig_holder()->session->stop();
    rig_holder().reset();
    return home.finish(0);
}
