// The built-in speech scorer over WebRTC's voice detection.
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "core/error.h"
#include "live_audio/vad.h"

namespace sorvane::live_audio {

namespace {

// WebRTC decides on 10 ms pieces; a 512-sample frame holds three of them and
// 2 ms more, which are carried on to the next frame.
constexpr int kPieceSamples = VAD_SAMPLE_RATE / 100;

// WebRTC's detector alone takes any steady sound (noise, a held chord, a
// melody) for voice and never lets go of it. A frame counts only while its
// level stands this far above the noise floor: the quietest frame of the last
// kFloorFrames. Speech dips between syllables and phrases, so the floor stays
// below it; a steady sound becomes its own floor within that window, and
// one that opens the stream is its floor from the first frame.
constexpr float kAboveFloorDb = 6.0f;
constexpr std::size_t kFloorFrames = 40;  // 1.28 s
constexpr float kSilenceDb = -100.0f;

// The quietest of the last kFloorFrames frame levels.
class NoiseFloor {
public:
    // Adds a frame's level; the floor over the window it closes.
    float push(float level_db) {
        levels_[next_] = level_db;
        next_ = (next_ + 1) % levels_.size();
        if (count_ < levels_.size()) ++count_;
        // Until the window has filled, the quietest frame so far: a stream
        // that opens on steady sound is not taken for speech.
        float floor = level_db;
        for (std::size_t i = 0; i < count_; ++i) floor = std::min(floor, levels_[i]);
        return floor;
    }
    void reset() {
        next_ = 0;
        count_ = 0;
    }

private:
    std::array<float, kFloorFrames> levels_{};
    std::size_t next_ = 0;
    std::size_t count_ = 0;
};

float level_db(std::span<const float> frame) {
    double energy = 0.0;
    for (const float s : frame) energy += static_cast<double>(s) * s;
    energy /= static_cast<double>(std::max<std::size_t>(frame.size(), 1));
    return std::max(kSilenceDb, static_cast<float>(10.0 * std::log10(energy + 1e-10)));
}

class WebRtcSpeechScorer : public SpeechScorer {
public:
    WebRtcSpeechScorer() : apm_(webrtc::AudioProcessing::Create()) {
        if (!apm_) throw Error("WebRTC voice detection could not be started.");
        if (apm_->voice_detection()->Enable(true) != webrtc::AudioProcessing::kNoError)
            throw Error("WebRTC voice detection could not be enabled.");
        initialize();
    }

    float score(std::span<const float> frame) override {
        const float level = level_db(frame);
        const bool above_floor = level - floor_.push(level) >= kAboveFloorDb;
        const float voiced = voiced_share(frame);
        return above_floor ? voiced : 0.0f;
    }

    void reset() override {
        carried_ = 0;
        floor_.reset();
        initialize();
    }

private:
    // The share of the frame's 10 ms pieces that WebRTC finds voiced; every
    // piece goes through it, gated or not, so its history stays whole.
    float voiced_share(std::span<const float> frame) {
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
    NoiseFloor floor_;
};

}  // namespace

std::unique_ptr<SpeechScorer> make_webrtc_speech_scorer() { return std::make_unique<WebRtcSpeechScorer>(); }

}  // namespace sorvane::live_audio
