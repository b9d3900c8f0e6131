// Capture against a real PulseAudio server of the test's own.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <cmath>
#include <numbers>

#include "live_audio/audio_capture.h"
#include "support/pulse_server.h"
#include "support/test_helpers.h"

using namespace sorvane::live_audio;
using sorvane::testing::PulseServer;
using namespace std::chrono_literals;

namespace {

const QString kTestSink = QStringLiteral("sorvane_test");

class PulseCapture : public ::testing::Test {
protected:
    // Each test starts a server of its own; a failed start is held in error() and ends the test in
    // SetUp.
    PulseServer server;
    std::shared_ptr<ChunkQueue> queue = std::make_shared<ChunkQueue>();

    void SetUp() override { ASSERT_TRUE(server.error().isEmpty()) << server.error().toStdString(); }

    // Takes the first device listed, which the tests rely on being the sink the server starts
    // with. An empty list fails the test but still returns a default device rather than reading
    // past the end.
    LoopbackDevice test_device() {
        const QList<LoopbackDevice> devices = list_loopback_devices();
        EXPECT_FALSE(devices.isEmpty());
        return devices.value(0);
    }
};

TEST_F(PulseCapture, EachSinkIsOneDeviceWithItsMonitorFormat) {
    // This sink has the same description as the server's first one, so its device must be told
    // apart by a number: "Test Sink (2)".
    ASSERT_GE(server.load_null_sink(QStringLiteral("second"), QStringLiteral("Test Sink"), 16000, 1), 0);
    ASSERT_GE(server.load_null_sink(QStringLiteral("third"), QStringLiteral("Headphones"), 44100, 2), 0);
    const QList<LoopbackDevice> devices = list_loopback_devices();
    ASSERT_EQ(devices.size(), 3);
    const struct {
        QString name;
        double rate;
        int channels;
    } expected[] = {{QStringLiteral("Test Sink [Loopback]"), 48000, 2},
                    {QStringLiteral("Test Sink (2) [Loopback]"), 16000, 1},
                    {QStringLiteral("Headphones [Loopback]"), 44100, 2}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(devices[i].name, expected[i].name);
        EXPECT_EQ(devices[i].default_sample_rate, expected[i].rate) << i;
        EXPECT_EQ(devices[i].channels, expected[i].channels) << i;
    }
    // The index opens the same device again.
    EXPECT_EQ(make_audio_host()->device_info(devices[1].index), devices[1]);
}

TEST_F(PulseCapture, PlayedToneArrivesAt16k) {
    const LoopbackDevice device = test_device();
    AudioCaptureThread thread(make_audio_host(), device.index, queue);
    QSignalSpy errors(&thread, &AudioCaptureThread::error);
    thread.start();

    constexpr int kRate = 48000;
    // In hertz, despite the look of the name.
    constexpr double kHz = 440.0;
    std::vector<float> tone;
    // One second of sine at half amplitude, the same in both channels, so averaging them to mono
    // leaves the level unchanged.
    for (int i = 0; i < kRate; ++i) {
        const float v = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * kHz * i / kRate));
        tone.push_back(v);
        tone.push_back(v);
    }
    ASSERT_TRUE(server.play(kTestSink, tone, kRate, 2));

    // Gather what came through; the tone is the loud stretch of it.
    std::vector<float> loud;
    std::vector<std::size_t> sizes;
    // Stops after 1.5 s without a block, or once more than 12000 samples are gathered of the
    // roughly 16000 the one-second tone yields. Leading samples up to 0.05 are skipped; after the
    // first loud one every sample is kept, since a sine keeps passing through zero.
    while (auto block = queue->get(1500ms)) {
        sizes.push_back(block->size());
        for (float s : *block)
            if (std::fabs(s) > 0.05f || !loud.empty()) loud.push_back(s);
        if (loud.size() > 12000) break;
    }
    thread.stop();
    ASSERT_TRUE(sorvane::testing::joined(thread));
    EXPECT_EQ(errors.count(), 0);

    for (std::size_t size : sizes) ASSERT_NEAR(static_cast<double>(size), 341.0, 1.0);
    ASSERT_GT(loud.size(), 12000u);
    // That is 8000 samples at 16 kHz; the check above makes sure this shortens the list and never
    // pads it with zeros.
    loud.resize(CAPTURE_SAMPLE_RATE / 2);  // half a second of the tone
    int crossings = 0;
    double energy = 0.0;
    for (std::size_t i = 0; i < loud.size(); ++i) {
        energy += loud[i] * loud[i];
        // Counts sign changes: 440 cycles per second, two changes per cycle, for half a second
        // gives 440, with 22 either way allowed. The first sample has no neighbour to compare
        // with.
        if (i && (loud[i - 1] < 0) != (loud[i] < 0)) ++crossings;
    }
    // A sine of amplitude 0.5 has a root mean square of 0.5 / sqrt(2), about 0.354.
    EXPECT_NEAR(std::sqrt(energy / loud.size()), 0.5 / std::sqrt(2.0), 0.05);
    EXPECT_NEAR(crossings, kHz, kHz * 0.05) << "two crossings per cycle over half a second";
}

TEST_F(PulseCapture, RemovedSinkEndsCaptureWithOneMessage) {
    // With somewhere else to go, the stream must still end rather than move.
    const int other = server.load_null_sink(QStringLiteral("other"), QStringLiteral("Other"), 48000, 2);
    ASSERT_GE(other, 0);
    const LoopbackDevice device = test_device();
    AudioCaptureThread thread(make_audio_host(), device.index, queue);
    QSignalSpy errors(&thread, &AudioCaptureThread::error);
    thread.start();
    // The first block proves that the stream is running before its sink is taken away.
    ASSERT_TRUE(queue->get(5s).has_value()) << "the monitor delivers even silence";

    ASSERT_TRUE(server.unload_module(server.sink_module(kTestSink)));
    ASSERT_TRUE(sorvane::testing::joined(thread));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(),
              QStringLiteral("Audio capture stopped unexpectedly (device disconnected?)."));

    // A server without sinks has nothing to capture.
    ASSERT_TRUE(server.unload_module(other));
    EXPECT_TRUE(list_loopback_devices().isEmpty());
}

TEST(PulseCaptureNoServer, ListingAndHostRaise) {
    QTemporaryDir dir;
    const QByteArray old = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", ("unix:" + dir.filePath(QStringLiteral("nothing-here"))).toUtf8());
    const QString listing = sorvane::testing::error_message_of<AudioCaptureError>([] { list_loopback_devices(); });
    const QString host = sorvane::testing::error_message_of<AudioCaptureError>([] { make_audio_host(); });
    // Restored before the checks, so later tests find the old setting whatever the outcome here.
    // An unset variable reads as empty and is removed again.
    if (old.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", old);
    for (const QString& message : {listing, host})
        EXPECT_TRUE(message.startsWith(QStringLiteral("Couldn't connect to the sound server: ")))
            << message.toStdString();
}

}  // namespace
