#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <memory>

#include "core/config.h"
#include "live_audio/audio_host.h"
#include "live_audio/chunk_queue.h"
#include "services/translate_worker.h"

// One live-audio translation session, from the sound the computer plays to
// stored, translated utterances; and the tuning of its listening loops: how
// far behind the transcribers may fall and how long their windows grow.
namespace sorvane::live_audio {

class AudioCaptureThread;
class Transcriber;

// Mode names, as Config::live_audio_mode stores them.
inline constexpr char SEGMENTED[] = "segmented";
inline constexpr char STREAMING[] = "streaming";

// One running session: constructing it starts it, stop() ends it for good.
// It owns the audio host, the chunk queue, the capture thread, the active
// transcriber and one translation thread per utterance, and shows nothing:
// the shell connects its signals to the captions. GUI thread only.
//
// Capture starts when the first transcriber has its model ready, so no
// sound piles up while it loads. The voice-history row id of an utterance is
// its id in utterance_added and translation_ready.
class LiveAudioSession : public QObject {
    Q_OBJECT
public:
    // Throws AudioCaptureError when no loopback device has the configured
    // name (nothing runs then).
    explicit LiveAudioSession(const core::Config& cfg, QObject* parent = nullptr);
    // Stops whatever still runs, without logging the session.
    ~LiveAudioSession() override;

    // Replaces the transcriber (also by one of the same mode); capture and
    // queue stay. A name that is no mode is ignored.
    void set_mode(const QString& mode);
    // Replaces the capture device; the transcriber stays. The current name,
    // an empty one, or one that is gone (reported on error) changes nothing.
    void set_device(const QString& device_name);
    // Logs the session, stops every thread (parking those that do not end in
    // time) and emits closed(), once, last.
    void stop();

    // The loopback device with exactly that name; throws AudioCaptureError.
    static LoopbackDevice find_device(const QString& device_name);

    // For tests and the shell: what runs now.
    Transcriber* transcriber() const { return transcriber_; }
    AudioCaptureThread* capture() const { return capture_; }
    QString device_name() const { return device_name_; }

signals:
    void utterance_added(qint64 utterance_id, const QString& text);
    void translation_ready(qint64 utterance_id, const QString& translation);
    void window_updated(const QString& confirmed, const QString& tentative);
    void status_changed(const QString& status);
    void error(const QString& message);
    void closed();

private:
    void start_transcriber(const QString& mode, bool start_capture_when_ready);
    void start_capture();
    void start_capture_thread(int device_index);
    void retire_capture();
    void on_utterance_finalized(const QString& text);
    void on_translated(qint64 utterance_id, const QString& translation);
    void stop_threads();

    const core::Config& cfg_;
    QElapsedTimer started_at_monotonic_;
    QString started_at_iso_;
    std::shared_ptr<ChunkQueue> chunk_queue_;
    std::shared_ptr<AudioHost> host_;
    QList<QPointer<services::TranslateWorker>> translate_workers_;
    QString device_name_;
    AudioCaptureThread* capture_ = nullptr;
    Transcriber* transcriber_ = nullptr;
    LoopbackDevice transcriber_ready_for_device_;
    bool stopped_ = false;
};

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

// Asks a worker to stop and waits 500 ms; one still running then is cut off
// its result signals and parked until it ends. Frees it either way.
void stop_worker(QThread* worker);

}  // namespace detail

}  // namespace sorvane::live_audio
