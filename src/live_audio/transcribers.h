#pragma once

#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>

#include "core/config.h"
#include "core/guarded_thread.h"
#include "live_audio/chunk_queue.h"

// The two listening loops of a live-audio session: each takes blocks from the
// session's chunk queue, cuts utterances with the voice detector and has the
// speech engine recognise them.
namespace sorvane::live_audio {

class StreamingVad;

// What both modes share: the warm-up, the detector, the signals and stopping.
// Start-up order: the model is warmed (failure: error, no ready), ready is
// emitted, then the detector is built (failure: error) and listening starts.
class Transcriber : public core::GuardedThread {
    Q_OBJECT
public:
    // Asks the loop to end; it notices between blocks, within 0.2 s when idle.
    // Returns at once.
    void stop();

signals:
    void utterance_finalized(const QString& text);  // never empty
    void ready();
    void error(const QString& message);

protected:
    // `cfg` is copied here, on the caller's thread, and only read afterwards.
    Transcriber(std::shared_ptr<ChunkQueue> chunk_queue, const core::Config& cfg, QObject* parent);

    virtual void listen(StreamingVad& vad) = 0;

    // The next block, waiting up to 0.2 s.
    std::optional<AudioBlock> next_block();

    enum class Profile { Accuracy, Speed };
    // The joined, trimmed text of `audio`, or none after emitting error.
    std::optional<QString> recognise(std::span<const float> audio, Profile profile);

    const std::shared_ptr<ChunkQueue> chunk_queue_;
    const core::Config cfg_;

private:
    void work() final;
    void report_unexpected(const QString& message) override;
};

// Accuracy first: collects an utterance until a pause (or the length limit)
// and recognises it once.
class SegmentedTranscriber : public Transcriber {
    Q_OBJECT
public:
    SegmentedTranscriber(std::shared_ptr<ChunkQueue> chunk_queue, const core::Config& cfg, QObject* parent = nullptr);

protected:
    void listen(StreamingVad& vad) override;

private:
    void transcribe(std::span<const float> audio);
};

// Speed first: recognises the growing utterance again at an interval and
// shows the part two passes agree on; a final pass over all of it at the end.
class StreamingTranscriber : public Transcriber {
    Q_OBJECT
public:
    StreamingTranscriber(std::shared_ptr<ChunkQueue> chunk_queue, const core::Config& cfg, QObject* parent = nullptr);

signals:
    // (stable text, tentative tail) of the utterance in progress.
    void window_updated(const QString& confirmed, const QString& tail);

protected:
    void listen(StreamingVad& vad) override;
};

namespace detail {

// Discards the oldest blocks while more than PRE_ROLL_FRAMES wait; stops
// early if another consumer empties the queue. Returns how many it took.
std::size_t drop_backlog(ChunkQueue& queue);

struct Agreement {
    QString confirmed;
    QString previous_pass;
    bool operator==(const Agreement&) const = default;
};

// The stable prefix two consecutive passes agree on, compared by code point.
// It replaces `confirmed` only when it extends it, so stable text only grows.
Agreement apply_local_agreement(const QString& confirmed, const QString& previous_pass, const QString& current_pass);

}  // namespace detail

}  // namespace sorvane::live_audio
