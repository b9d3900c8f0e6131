#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "core/replaceable.h"
#include "live_audio/chunk_queue.h"

// Finds where utterances begin and end in the live stream: a re-framer from
// blocks of any length to fixed frames, and a stateful detector that turns a
// per-frame speech score into "start" and "end" answers.
namespace sorvane::live_audio {

inline constexpr int VAD_SAMPLE_RATE = 16000;
inline constexpr int VAD_FRAME_SAMPLES = 512;  // 32 ms

// Cuts blocks of any length into frames of exactly VAD_FRAME_SAMPLES, in
// stream order, keeping the remainder for the next push.
class FrameAccumulator {
public:
    // Every complete frame now available, oldest first; each is its own copy.
    std::vector<AudioBlock> push(std::span<const float> chunk);
    // The samples waiting for the next push (fewer than one frame).
    const std::vector<float>& buffered() const { return buffer_; }

private:
    std::vector<float> buffer_;
};

// A model that says how likely one frame is speech, carrying its own state
// from frame to frame.
class SpeechScorer {
public:
    virtual ~SpeechScorer() = default;
    // `frame`: VAD_FRAME_SAMPLES samples at VAD_SAMPLE_RATE. A value in [0, 1].
    virtual float score(std::span<const float> frame) = 0;
    // Back to the state of a new scorer.
    virtual void reset() = 0;
};

// The built-in scorer: WebRTC voice detection over 10 ms pieces, the share
// of a frame's pieces it finds voiced. Throws Error when it cannot start.
std::unique_ptr<SpeechScorer> make_webrtc_speech_scorer();

using SpeechScorerFactory = std::function<std::unique_ptr<SpeechScorer>()>;
// What makes every new detector's scorer; a test replaces it.
core::Replaceable<SpeechScorerFactory>& speech_scorers();

struct VadEvent {
    enum class Kind { Start, End };
    Kind kind;
    double seconds;  // stream time of the change; callers need only the kind
    bool operator==(const VadEvent&) const = default;
};

// One stream's detector: "start" when the score reaches the threshold outside
// speech, "end" once it has stayed below threshold - 0.15 for the minimum
// silence. One instance per stream and thread.
class StreamingVad {
public:
    // Builds its own scorer; whatever that throws reaches the caller.
    explicit StreamingVad(int min_silence_ms = 600, float threshold = 0.5f);
    StreamingVad(const StreamingVad&) = delete;
    StreamingVad& operator=(const StreamingVad&) = delete;
    ~StreamingVad();

    // `frame`: exactly VAD_FRAME_SAMPLES samples; not checked.
    std::optional<VadEvent> process_frame(std::span<const float> frame);
    // The next frame is handled as by a new detector; nothing is reloaded.
    void reset();

private:
    std::unique_ptr<SpeechScorer> scorer_;
    const float threshold_;
    const long long min_silence_samples_;
    bool triggered_ = false;
    std::optional<long long> silence_since_;  // stream sample where the trailing silence began
    long long current_sample_ = 0;
};

namespace vad {
// Whether the speech scorer is there, without loading it; the built-in one
// always is.
bool is_installed();
}  // namespace vad

}  // namespace sorvane::live_audio
