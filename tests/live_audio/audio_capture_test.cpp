/*
 * Checks the path from a sound device to blocks of 16 kHz mono audio: resampling, the bounded
 * queue, the capture thread and device listing. A fake host hands out fake streams, and both
 * record what happens in a shared log that outlives the stream. The capture thread opens the
 * stream; the test then plays the driver by calling the stored callback, and finished blocks come
 * out of the queue. Two threads touch the same log, so a test waits for the open before using the
 * callback and for the thread's end before reading the results.
 */
#include "live_audio/audio_capture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <atomic>
#include <cmath>
#include <numeric>

#include "core/errorlog.h"
#include "support/test_helpers.h"

using namespace sorvane::live_audio;
using sorvane::testing::error_message_of;
using namespace std::chrono_literals;

namespace {

// What a fake stream went through, kept apart from the stream itself.
struct StreamLog {
    // Flags and counters are atomic because the capture thread uses them through the stream while
    // the test thread may read or set them.
    std::atomic<bool> active{true};
    std::atomic<bool> activity_throws{false};
    std::atomic<int> stops{0};
    std::atomic<int> closes{0};
    std::atomic<bool> destroyed{false};
    // Not atomic: it is written before the host's open count rises and used only after a test has
    // seen that count.
    AudioCallback callback;
};

class FakeStream : public AudioStream {
public:
    explicit FakeStream(std::shared_ptr<StreamLog> log) : log_(std::move(log)) {}
    ~FakeStream() override { log_->destroyed = true; }
    bool is_active() override {
        if (log_->activity_throws) throw std::runtime_error("driver fault");
        return log_->active;
    }
    void stop() override { ++log_->stops; }
    void close() override { ++log_->closes; }

private:
    std::shared_ptr<StreamLog> log_;
};

class FakeHost : public AudioHost {
public:
    QList<LoopbackDevice> devices;
    bool listing_throws = false;
    QString open_failure;
    std::shared_ptr<StreamLog> stream = std::make_shared<StreamLog>();
    std::atomic<int> opens{0};
    struct Opened {
        int index, rate, channels, frames;
    } opened{};

    QList<LoopbackDevice> loopback_devices() override {
        if (listing_throws) throw AudioCaptureError("listing broke");
        return devices;
    }
    LoopbackDevice device_info(int index) override {
        for (const LoopbackDevice& d : devices)
            if (d.index == index) return d;
        throw AudioCaptureError("Invalid device");
    }
    // A refused open throws before anything is recorded, so the open count stays 0. On success the
    // callback is stored before the count goes up: a test that sees the count at 1 can call it at
    // once.
    std::unique_ptr<AudioStream> open_input(int index, int rate, int channels, int frames,
                                            AudioCallback callback) override {
        if (!open_failure.isEmpty()) throw AudioCaptureError(open_failure);
        opened = {index, rate, channels, frames};
        stream->callback = std::move(callback);
        ++opens;
        return std::make_unique<FakeStream>(stream);
    }
};

const LoopbackDevice kSpeakers{3, QStringLiteral("Speakers [Loopback]"), 48000.0, 2};

// The channel varies fastest: two frames of stereo come out as L0, R0, L1, R1, giving frames times
// channels values.
std::vector<float> interleaved(int frames, int channels, const std::function<float(int frame, int channel)>& value) {
    std::vector<float> out;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) out.push_back(value(f, c));
    return out;
}

TEST(Resample, MonoAtTheTargetRateIsUnchanged) {
    const std::vector<float> in{0.25f, -1.0f, 0.5f, 1e-7f};
    EXPECT_EQ(resample_to_16k_mono(in, 16000, 1), in);
}

TEST(Resample, ChannelsAreAveraged) {
    // At 16 kHz only the averaging applies, so the result is exact.
    const std::vector<float> stereo{0.5f, 0.1f, -1.0f, 1.0f};
    EXPECT_EQ(resample_to_16k_mono(stereo, 16000, 2), (std::vector<float>{0.3f, 0.0f}));
    const std::vector<float> three{0.3f, 0.6f, 0.9f};
    EXPECT_FLOAT_EQ(resample_to_16k_mono(three, 16000, 3).at(0), 0.6f);
}

TEST(Resample, StereoAt48kGivesAThirdAsManyAveragedSamples) {
    const struct {
        const char* name;
        float left, right, expected;
    } cases[] = {{"opposite channels cancel", 0.4f, -0.4f, 0.0f}, {"levels average", 0.5f, 0.1f, 0.3f}};
    for (const auto& c : cases) {
        const std::vector<float> in =
            interleaved(FRAMES_PER_BUFFER, 2, [&](int, int ch) { return ch ? c.right : c.left; });
        const AudioBlock out = resample_to_16k_mono(in, 48000, 2);
        // 1024 frames at 48 kHz last as long as 341.33 samples at 16 kHz, so 341 and 342 both
        // pass.
        EXPECT_NEAR(static_cast<double>(out.size()), 1024.0 / 3.0, 1.0) << c.name;
        // Away from the edges of the lone buffer the level is the average.
        for (std::size_t i = 40; i + 40 < out.size(); ++i)
            ASSERT_NEAR(out[i], c.expected, 0.01) << c.name << " at " << i;
    }
}

TEST(ChunkQueue, FullQueueDropsTheOldest) {
    ChunkQueue queue(3);
    // Five puts into three places push out 1 and 2; 3, 4 and 5 are left, in that order.
    for (float v = 1; v <= 5; ++v) queue.put({v});
    EXPECT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue.get_nowait(), AudioBlock{3});
    EXPECT_EQ(queue.get(10ms), AudioBlock{4});
    EXPECT_EQ(queue.get_nowait(), AudioBlock{5});
    EXPECT_EQ(queue.get_nowait(), std::nullopt);
    EXPECT_EQ(queue.get(10ms), std::nullopt);
}

TEST(ChunkQueue, GetWaitsForAWriter) {
    ChunkQueue queue;
    std::thread writer([&] {
        std::this_thread::sleep_for(20ms);
        queue.put({7});
    });
    EXPECT_EQ(queue.get(5s), AudioBlock{7});
    writer.join();
}

class Capture : public ::testing::Test {
protected:
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    std::shared_ptr<ChunkQueue> queue = std::make_shared<ChunkQueue>();

    void SetUp() override { host->devices = {kSpeakers}; }
    // Removes a replaced host factory, which may refer to locals of the test that has just ended.
    void TearDown() override { audio_hosts().reset(); }

    // Runs a capture thread until it ends; returns its messages.
    QStringList run(AudioCaptureThread& thread, const std::function<void()>& while_running = {}) {
        // The spy is attached before the thread starts so that an error raised right away is
        // recorded too. The list is read after waiting for the thread to end, since the signal
        // comes from that thread.
        QSignalSpy spy(&thread, &AudioCaptureThread::error);
        thread.start();
        if (while_running) while_running();
        EXPECT_TRUE(sorvane::testing::joined(thread)) << "capture thread did not end";
        QStringList messages;
        for (const QList<QVariant>& args : spy) messages << args.at(0).toString();
        return messages;
    }

    void wait_for_open() {
        for (int i = 0; i < 500 && host->opens == 0; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(host->opens, 1);
    }
};

TEST_F(Capture, BuffersArriveAsBlocksUntilStopped) {
    AudioCaptureThread thread(host, kSpeakers.index, queue);
    const QStringList messages = run(thread, [&] {
        wait_for_open();
        const std::vector<float> buffer = interleaved(FRAMES_PER_BUFFER, 2, [](int, int) { return 0.5f; });
        // The test thread stands in for the audio driver here. Each 1024-frame stereo buffer
        // becomes one block of about 341 samples, so two calls leave two blocks.
        host->stream->callback(buffer);
        host->stream->callback(buffer);
        thread.stop();
    });
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(host->opened.index, 3);
    EXPECT_EQ(host->opened.rate, 48000);
    EXPECT_EQ(host->opened.channels, 2);
    EXPECT_EQ(host->opened.frames, 1024);
    ASSERT_EQ(queue->size(), 2u);
    EXPECT_NEAR(static_cast<double>(queue->get_nowait()->size()), 341.0, 1.0);
    EXPECT_EQ(host->stream->stops, 1);
    EXPECT_EQ(host->stream->closes, 1);
    EXPECT_TRUE(host->stream->destroyed);
}

// The first two cases fail before a stream exists, so nothing may be stopped or closed. In the
// last two the stream is open when it turns out inactive or throws, and it must still be stopped
// and closed once.
TEST_F(Capture, EndsWithOneMessage) {
    const struct {
        const char* name;
        std::function<void(FakeHost&)> arrange;
        QString message;
        bool opened;
    } cases[] = {
        {"device gone", [](FakeHost& h) { h.devices.clear(); },
         QStringLiteral("Selected audio device is no longer available: Invalid device"), false},
        {"open fails", [](FakeHost& h) { h.open_failure = QStringLiteral("Device busy"); },
         QStringLiteral("Could not start capturing from this device: Device busy"), false},
        {"disconnected", [](FakeHost& h) { h.stream->active = false; },
         QStringLiteral("Audio capture stopped unexpectedly (device disconnected?)."), true},
        {"activity test fails", [](FakeHost& h) { h.stream->activity_throws = true; },
         QStringLiteral("Audio capture stopped unexpectedly (device disconnected?)."), true},
    };
    for (const auto& c : cases) {
        // A fresh host per case starts the counters at 0 and drops the previous case's faults.
        host = std::make_shared<FakeHost>();
        host->devices = {kSpeakers};
        c.arrange(*host);
        AudioCaptureThread thread(host, kSpeakers.index, queue);
        EXPECT_EQ(run(thread), QStringList{c.message}) << c.name;
        EXPECT_EQ(host->opens, c.opened ? 1 : 0) << c.name;
        EXPECT_EQ(host->stream->stops, c.opened ? 1 : 0) << c.name;
        EXPECT_EQ(host->stream->closes, c.opened ? 1 : 0) << c.name;
    }
    // The unexpected fault was logged, not only reported.
    QFile log(sorvane::core::error_log_path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // This text is thrown by the fake stream's activity check in the last case; the message the
    // user gets leaves it out.
    EXPECT_TRUE(log.readAll().contains("driver fault"));
}

TEST_F(Capture, StopBeforeOpenStillOpensAndCloses) {
    AudioCaptureThread thread(host, kSpeakers.index, queue);
    // The fake stream stays active, so a stop request forgotten at start would leave the thread
    // running and fail the join.
    thread.stop();
    EXPECT_TRUE(run(thread).isEmpty());
    EXPECT_EQ(host->opens, 1);
    EXPECT_EQ(host->stream->stops, 1);
    EXPECT_EQ(host->stream->closes, 1);
}

TEST_F(Capture, HostLivesAsLongAsItsLastCaptureThread) {
    // A weak pointer watches without keeping the host alive. The thread is never started: its
    // object alone must hold the host, and destroying it must release it.
    std::weak_ptr<FakeHost> watch = host;
    auto thread = std::make_unique<AudioCaptureThread>(host, kSpeakers.index, queue);
    host.reset();  // the session lets go first
    EXPECT_FALSE(watch.expired());
    thread.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(Capture, ListingUsesAHostOfItsOwnAndReleasesIt) {
    std::weak_ptr<FakeHost> made;
    // Each call builds a new host from the fixture's current settings, so the changes to devices
    // and listing_throws below reach the next listing. Only a weak pointer is kept, which shows
    // whether the listing let its host go, also after a throw.
    audio_hosts().replace([&] {
        auto fresh = std::make_shared<FakeHost>();
        fresh->devices = host->devices;
        fresh->listing_throws = host->listing_throws;
        made = fresh;
        return fresh;
    });
    EXPECT_EQ(list_loopback_devices(), QList<LoopbackDevice>{kSpeakers});
    EXPECT_TRUE(made.expired());

    host->devices.clear();
    EXPECT_TRUE(list_loopback_devices().isEmpty());
    EXPECT_TRUE(made.expired());

    host->listing_throws = true;
    EXPECT_EQ(error_message_of<AudioCaptureError>([] { list_loopback_devices(); }), QStringLiteral("listing broke"));
    EXPECT_TRUE(made.expired());
}

}  // namespace
