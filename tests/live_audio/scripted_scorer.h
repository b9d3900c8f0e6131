#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <stdexcept>

#include "live_audio/vad.h"

// A speech scorer whose answer is written into the audio: a frame's first
// sample is its score. Tests lay out speech and silence as plain numbers and
// still run the real detector rule on top.
namespace sorvane::testing {

struct ScorerLog {
    std::atomic<int> frames{0};
    std::atomic<int> resets{0};
};

class ScriptedScorer : public live_audio::SpeechScorer {
public:
    explicit ScriptedScorer(std::shared_ptr<ScorerLog> log) : log_(std::move(log)) {}
    float score(std::span<const float> frame) override {
        ++log_->frames;
        return frame.empty() ? 0.0f : frame[0];
    }
    void reset() override { ++log_->resets; }

private:
    std::shared_ptr<ScorerLog> log_;
};

// Installs the scripted scorer for every detector built until destroyed.
class ScriptedScorerScope {
public:
    std::shared_ptr<ScorerLog> log = std::make_shared<ScorerLog>();
    ScriptedScorerScope() {
        live_audio::speech_scorers().replace([log = log] { return std::make_unique<ScriptedScorer>(log); });
    }
    ~ScriptedScorerScope() { live_audio::speech_scorers().reset(); }
    ScriptedScorerScope(const ScriptedScorerScope&) = delete;
    ScriptedScorerScope& operator=(const ScriptedScorerScope&) = delete;
};

}  // namespace sorvane::testing
