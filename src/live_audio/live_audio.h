#pragma once

#include <cstddef>

#include "core/config.h"

// The live-audio session's tuning: how far behind the transcribers may fall
// and how long their windows grow, with the decisions those numbers drive.
namespace sorvane::live_audio {

namespace detail {

// Capacity of a session's chunk queue, in blocks; a full queue drops its
// oldest block for the newest.
inline constexpr std::size_t QUEUE_MAXSIZE = 3000;
// Frames of lead-in kept outside speech, and blocks a backlog drop leaves.
inline constexpr std::size_t PRE_ROLL_FRAMES = 12;
// Waiting blocks from which the streaming mode skips its live passes.
inline constexpr std::size_t BACKLOG_SKIP_FRAMES = 100;
// Waiting blocks at which the streaming mode cuts the utterance and drops
// the backlog.
inline constexpr std::size_t BACKLOG_FORCE_FINALIZE_FRAMES = 400;
// Waiting blocks after a recognition at which the segmented mode drops the
// backlog.
inline constexpr std::size_t SEGMENTED_BACKLOG_DROP_FRAMES = 400;
// Seconds of audio a live pass may cover before its older half goes.
inline constexpr int INTERIM_MAX_SECONDS = 8;

// Loads the speech model the settings name, so the first recognition does
// not stall the listening loop. False, with the reason on standard error,
// when it cannot be loaded.
bool warm_model(const core::Config& cfg);

bool should_drop_segmented_backlog(std::size_t queue_size);

// What one in-speech frame of the streaming mode looks like. `total_frames`
// and `max_frames` count samples; `backlog` counts waiting blocks.
struct StreamingFrame {
    long long total_frames = 0;
    long long max_frames = 0;
    std::size_t backlog = 0;
    bool utterance_ended = false;
    double time_since_last_transcribe = 0.0;  // seconds
    double streaming_interval_s = 0.0;
};

struct StreamingDecision {
    bool should_interim = false;
    bool should_finalize = false;
    bool severely_behind = false;
    bool operator==(const StreamingDecision&) const = default;
};

// A live pass and a finalization never fall on the same frame.
StreamingDecision streaming_decision(const StreamingFrame& frame);

bool should_trim_interim_window(long long interim_total_samples, long long interim_max_samples);

}  // namespace detail

}  // namespace sorvane::live_audio
