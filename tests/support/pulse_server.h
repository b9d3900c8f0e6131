#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <span>

namespace sorvane::testing {

// A private PulseAudio server for one test: its own HOME, runtime folder and
// socket, one null sink "sorvane_test" described as "Test Sink" (48 kHz
// stereo), and PULSE_SERVER pointing at it while the object lives. The
// server comes out of Debian's package, unpacked by tools/setup-deps.sh.
class PulseServer {
public:
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Empty when the server is up; otherwise why not.
    QString error() const { return error_; }
    QString address() const { return address_; }

    // Loads another null sink; returns its module index, or -1.
    int load_null_sink(const QString& sink_name, const QString& description, int rate, int channels);
    // The module index of the sink named `sink_name`, or -1.
    int sink_module(const QString& sink_name);
    bool unload_module(int index);
    // Plays interleaved float samples into the sink and waits until they
    // have been played.
    bool play(const QString& sink_name, std::span<const float> interleaved, int rate, int channels);

private:
    QString error_;
    QString address_;
    QByteArray old_pulse_server_;
    bool had_pulse_server_ = false;
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> daemon_;
};

}  // namespace sorvane::testing
