#pragma once

#include <QList>
#include <QString>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "core/guarded_thread.h"
#include "core/replaceable.h"
#include "live_audio/audio_host.h"
#include "live_audio/chunk_queue.h"

// Brings the sound the computer plays into the live-audio pipeline: lists
// the capturable devices and captures one of them on a thread of its own,
// as 16 kHz mono blocks put into a chunk queue.
namespace sorvane::live_audio {

// Rate of every block put into the queue; the rate the voice detector and
// the speech engine expect.
inline constexpr int CAPTURE_SAMPLE_RATE = 16000;

// Device frames per buffer, so per callback and per audio block.
inline constexpr int FRAMES_PER_BUFFER = 1024;

using AudioHostFactory = std::function<std::shared_ptr<AudioHost>()>;
// What makes every new host: this platform's, unless a test replaced it.
core::Replaceable<AudioHostFactory>& audio_hosts();

// A new host from audio_hosts(). The host lives as long as its last holder
// (session or capture thread).
std::shared_ptr<AudioHost> make_audio_host();

// Every capturable device, in the host's order, from a host of its own that
// is released before returning, also on failure. Throws AudioCaptureError
// when the sound server cannot be reached.
QList<LoopbackDevice> list_loopback_devices();

// One buffer of interleaved samples as a 16 kHz mono block: channels are
// averaged, then the rate converted on its own (no state carried over).
AudioBlock resample_to_16k_mono(std::span<const float> frames, int orig_rate, int orig_channels);

// A stop flag that any thread may set and that can be waited on.
class StopFlag {
public:
    void set();
    bool is_set() const;
    // Waits until set or `timeout_ms` passed; returns whether it is set.
    bool wait(int timeout_ms);

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

// Captures one device into the queue until stopped or the device is lost.
// Emits error() at most once, after which it ends. Never restarted: a device
// change makes a new thread on the same host and queue.
class AudioCaptureThread : public core::GuardedThread {
    Q_OBJECT
public:
    AudioCaptureThread(std::shared_ptr<AudioHost> host, int device_index, std::shared_ptr<ChunkQueue> chunk_queue,
                       QObject* parent = nullptr);

    // Sets the stop flag and returns at once.
    void stop();

signals:
    void error(const QString& message);

protected:
    void work() override;

private:
    void report(const QString& message);

    std::shared_ptr<AudioHost> host_;
    const int device_index_;
    std::shared_ptr<ChunkQueue> chunk_queue_;
    StopFlag stop_flag_;
    bool reported_ = false;
};

// The three messages of a capture thread.
inline constexpr char kDeviceGoneMessage[] = "Selected audio device is no longer available: ";
inline constexpr char kOpenFailedMessage[] = "Could not start capturing from this device: ";
inline constexpr char kStoppedMessage[] = "Audio capture stopped unexpectedly (device disconnected?).";

}  // namespace sorvane::live_audio
