#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <span>

#include "core/error.h"

// The sound system as capture sees it: the devices whose playback can be
// recorded, and input streams on them.
namespace sorvane::live_audio {

// Raised for a sound server that cannot be reached and for a device that
// cannot be found; the message is fit to show.
class AudioCaptureError : public Error {
public:
    using Error::Error;
};

// One playback device whose output can be captured.
struct LoopbackDevice {
    int index = 0;  // the host's index, used to open it
    QString name;   // the key stored in the settings
    double default_sample_rate = 0.0;
    int channels = 0;
    bool operator==(const LoopbackDevice&) const = default;
};

// An open, started input stream. Thread-safe; destroying it closes it.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    // False once the stream has ended by itself (its device went away).
    virtual bool is_active() = 0;
    virtual void stop() = 0;
    virtual void close() = 0;
};

// Receives one buffer of interleaved 32-bit float samples. Runs on the
// host's own thread: it must not block and must not throw.
using AudioCallback = std::function<void(std::span<const float> interleaved)>;

// An open connection to the sound system. Thread-safe; streams may be
// opened and closed on it repeatedly, from several threads.
class AudioHost {
public:
    virtual ~AudioHost() = default;
    // Every capturable device, in the host's order.
    virtual QList<LoopbackDevice> loopback_devices() = 0;
    // The device with `index`; throws when there is none.
    virtual LoopbackDevice device_info(int index) = 0;
    // Opens and starts a stream of `channels` interleaved 32-bit floats at
    // `rate`, handing over exactly `frames_per_buffer` frames per call.
    virtual std::unique_ptr<AudioStream> open_input(int index, int rate, int channels, int frames_per_buffer,
                                                    AudioCallback callback) = 0;
};

// A host of this platform's sound system; throws AudioCaptureError when the
// sound server cannot be reached.
std::shared_ptr<AudioHost> make_platform_audio_host();

}  // namespace sorvane::live_audio
