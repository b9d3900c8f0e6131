// The built-in speech scorer over WebRTC's voice detection.
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/error.h"
#include "live_audio/vad.h"

namespace sorvane::live_audio {

namespace {

// WebRTC decides on 10 ms pieces; a 512-sample frame holds three of them and
// 2 ms more, which are carried on to the next frame.
constexpr int kPieceSamples = VAD_SAMPLE_RATE / 100;

class WebRtcSpeechScorer : public SpeechScorer {
public:
    WebRtcSpeechScorer() : apm_(webrtc::AudioProcessing::Create()) {
        if (!apm_) throw Error("WebRTC voice detection could not be started.");
        if (apm_->voice_detection()->Enable(true) != webrtc::AudioProcessing::kNoError)
            throw Error("WebRTC voice detection could not be enabled.");
        initialize();
    }

    float score(std::span<const float> frame) override {
        int pieces = 0;
        int voiced = 0;
        std::size_t used = 0;
        while (used < frame.size()) {
            const std::size_t take = std::min(frame.size() - used, static_cast<std::size_t>(kPieceSamples - carried_));
            for (std::size_t i = 0; i < take; ++i)
                piece_.data_[carried_ + static_cast<int>(i)] = to_int16(frame[used + i]);
            carried_ += static_cast<int>(take);
            used += take;
            if (carried_ < kPieceSamples) break;
            carried_ = 0;
            ++pieces;
            if (voiced_piece()) ++voiced;
        }
        return pieces == 0 ? 0.0f : static_cast<float>(voiced) / static_cast<float>(pieces);
    }

    void reset() override {
        carried_ = 0;
        initialize();
    }

private:
    static int16_t to_int16(float sample) {
        const float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
        return static_cast<int16_t>(std::lrint(scaled));
    }

    void initialize() {
        // Clears the detector's history and keeps its settings.
        if (apm_->Initialize(VAD_SAMPLE_RATE, VAD_SAMPLE_RATE, VAD_SAMPLE_RATE, webrtc::AudioProcessing::kMono,
                             webrtc::AudioProcessing::kMono,
                             webrtc::AudioProcessing::kMono) != webrtc::AudioProcessing::kNoError)
            throw Error("WebRTC voice detection could not be initialised.");
    }

    bool voiced_piece() {
        // The call may rewrite the samples; they are refilled for every piece.
        piece_.sample_rate_hz_ = VAD_SAMPLE_RATE;
        piece_.num_channels_ = 1;
        piece_.samples_per_channel_ = kPieceSamples;
        if (apm_->ProcessStream(&piece_) != webrtc::AudioProcessing::kNoError)
            throw Error("WebRTC voice detection failed on a piece of audio.");
        return apm_->voice_detection()->stream_has_voice();
    }

    std::unique_ptr<webrtc::AudioProcessing> apm_;
    webrtc::AudioFrame piece_;
    int carried_ = 0;  // samples of the next piece already in piece_
};

}  // namespace

std::unique_ptr<SpeechScorer> make_webrtc_speech_scorer() { return std::make_unique<WebRtcSpeechScorer>(); }

}  // namespace sorvane::live_audio
