#include "live_audio/audio_capture.h"

#include <soxr.h>

#include <cmath>
#include <stdexcept>
#include <utility>

#include "core/errorlog.h"

namespace sorvane::live_audio {

namespace {

// The rest of the loop waits this long on the stop flag between looks at
// the stream, so a stop or a lost device is noticed within about 0.2 s.
constexpr int kPollMs = 200;

QString with_reason(const char* message, const std::exception& e) {
    return QString::fromUtf8(message) + QString::fromUtf8(e.what());
}

}  // namespace

core::Replaceable<AudioHostFactory>& audio_hosts() {
    static core::Replaceable<AudioHostFactory> hosts(make_platform_audio_host);
    return hosts;
}

std::shared_ptr<AudioHost> make_audio_host() {
    std::shared_ptr<AudioHost> host = audio_hosts().make();
    if (!host) throw AudioCaptureError(QStringLiteral("No audio host is available."));
    return host;
}

QList<LoopbackDevice> list_loopback_devices() {
    // The host is ours alone and goes away with this frame, also when the
    // listing throws.
    const std::shared_ptr<AudioHost> host = make_audio_host();
    return host->loopback_devices();
}

AudioBlock resample_to_16k_mono(std::span<const float> frames, int orig_rate, int orig_channels) {
    AudioBlock mono;
    if (orig_channels > 1) {
        // A plain average: the sources are speech, not music.
        const std::size_t count = frames.size() / static_cast<std::size_t>(orig_channels);
        mono.resize(count);
        const float* in = frames.data();
        for (std::size_t i = 0; i < count; ++i) {
            float sum = 0.0f;
            for (int c = 0; c < orig_channels; ++c) sum += *in++;
            mono[i] = sum / static_cast<float>(orig_channels);
        }
    } else {
        mono.assign(frames.begin(), frames.end());
    }
    if (orig_rate == CAPTURE_SAMPLE_RATE) return mono;
    if (orig_rate <= 0) throw std::invalid_argument("sample rate must be positive");

    const double ratio = static_cast<double>(CAPTURE_SAMPLE_RATE) / orig_rate;
    AudioBlock out(static_cast<std::size_t>(std::ceil(static_cast<double>(mono.size()) * ratio)) + 1);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    std::size_t produced = 0;
    const soxr_error_t failure = soxr_oneshot(orig_rate, CAPTURE_SAMPLE_RATE, 1, mono.data(), mono.size(), nullptr,
                                              out.data(), out.size(), &produced, &io, &quality, nullptr);
    if (failure) throw std::runtime_error(failure);
    out.resize(produced);
    return out;
}

void StopFlag::set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

bool StopFlag::is_set() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool StopFlag::wait(int timeout_ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return set_; });
}

AudioCaptureThread::AudioCaptureThread(std::shared_ptr<AudioHost> host, int device_index,
                                       std::shared_ptr<ChunkQueue> chunk_queue, QObject* parent)
    : core::GuardedThread(parent),
      host_(std::move(host)),
      device_index_(device_index),
      chunk_queue_(std::move(chunk_queue)) {}

void AudioCaptureThread::stop() { stop_flag_.set(); }

void AudioCaptureThread::report(const QString& message) {
    if (reported_) return;
    reported_ = true;
    emit error(message);
}

void AudioCaptureThread::work() {
    LoopbackDevice device;
    try {
        device = host_->device_info(device_index_);
    } catch (const std::exception& e) {
        report(with_reason(kDeviceGoneMessage, e));
        return;
    }
    const int rate = static_cast<int>(device.default_sample_rate);
    const int channels = device.channels;

    // Runs on the host's thread: converts and queues, never waits, never
    // touches a Qt object. A failure loses that buffer only.
    AudioCallback callback = [queue = chunk_queue_, rate, channels](std::span<const float> interleaved) noexcept {
        try {
            queue->put(resample_to_16k_mono(interleaved, rate, channels));
        } catch (...) {
        }
    };

    std::unique_ptr<AudioStream> stream;
    try {
        stream = host_->open_input(device_index_, rate, channels, FRAMES_PER_BUFFER, std::move(callback));
    } catch (const std::exception& e) {
        report(with_reason(kOpenFailedMessage, e));
        return;
    }

    try {
        while (!stop_flag_.is_set()) {
            if (!stream->is_active()) {
                report(QString::fromUtf8(kStoppedMessage));
                break;
            }
            stop_flag_.wait(kPollMs);
        }
    } catch (...) {
        // The session must not go on saying it listens while nothing arrives.
        core::log_exception(std::current_exception(), core::worker_thread_context(objectName()));
        report(QString::fromUtf8(kStoppedMessage));
    }

    try {
        stream->stop();
        stream->close();
    } catch (...) {
        core::log_exception(std::current_exception(), core::worker_thread_context(objectName()));
    }
    // Destroying the stream releases it even when stopping failed.
}

}  // namespace sorvane::live_audio
