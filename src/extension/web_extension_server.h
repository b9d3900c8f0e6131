#pragma once

#include <QString>
#include <QThread>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/config.h"
#include "core/json.h"

// The desktop end of the link to the browser extension: a WebSocket server
// on 127.0.0.1 that pairs by the pairing code, answers translation, lookup,
// speech and settings requests, and pushes the settings after a desktop
// change. It runs on a thread of its own with its own event loop; blocking
// jobs go to its worker pool.
namespace sorvane::extension {

// The reply builders, run on the worker pool. Empty members take the
// shipped jobs.
struct ServerJobs {
    std::function<core::Json(const core::Json& id, const QString& text, const core::Config& cfg)> translate;
    std::function<core::Json(const core::Json& id, const QString& text, std::int64_t offset)> lookup;
    std::function<core::Json(const core::Json& id, const QString& word, const QString& reading,
                             const core::Config& cfg)>
        tts;
};

inline constexpr int MAX_TTS_TEXT_LEN = 60;              // code points of a word or reading
inline constexpr int MAX_MESSAGE_BYTES = 64 * 1024;       // a larger message or frame closes its connection
inline constexpr int MAX_QUEUED_MESSAGES = 64;            // waiting on one connection; more are answered BUSY_MESSAGE
// The "message" of the error that answers a request over the queue's bound at once.
inline constexpr const char* BUSY_MESSAGE = "Busy: too many requests are waiting. Try again shortly.";
inline constexpr int STOP_WAIT_MS = 2000;

struct ServerOptions {
    // Waits between the attempts on the configured port; then port 0.
    std::vector<int> bind_retry_delays_ms{1000, 2000, 5000, 10000, 15000};
    // How long a new connection may take to send its first message.
    int pairing_wait_ms = 5000;
    ServerJobs jobs;
};

// Lives on the GUI thread; its run() is the server. The shared settings are
// touched only on the GUI thread: the server works from its own copy, and
// the changes it makes (the fallback port, the extension's settings) are
// applied and saved on the GUI thread by a queued call that the loop awaits.
// Never started twice; every start uses a new object.
class WebExtensionServer : public QThread {
    Q_OBJECT
public:
    explicit WebExtensionServer(core::Config& cfg, ServerOptions options = {}, QObject* parent = nullptr);
    ~WebExtensionServer() override;

    // GUI thread. Ends the server (also before its loop exists) and waits
    // up to STOP_WAIT_MS for the thread. The shared settings are not
    // touched by this server afterwards.
    virtual void stop();
    // GUI thread. Takes a fresh copy of the shared settings and sends them
    // to every paired connection; a new pairing code closes the sessions
    // paired with the old one. Nothing while no loop runs.
    virtual void push_settings();
    // GUI thread. Takes a fresh copy of the shared settings without sending
    // it (the gating options of the next request follow it).
    virtual void follow_settings();

signals:
    // A connection paired (after its "hello_ack") or a paired one ended.
    void client_connected(bool paired);
    // The run ended on an error; the last thing a run does.
    void failed(const QString& message);
    // The configured port stayed busy; the server listens on `port`, which
    // the shared settings hold and have saved.
    void port_reassigned(int port);
    // The extension changed settings; the shared settings hold and have
    // saved them.
    void settings_changed_remotely();

protected:
    void run() override;

private:
    class Loop;
    class Connection;
    struct Gate;

    // Applies `change` to the shared settings on the GUI thread and saves
    // them; `done` then runs on the loop with a copy and the save error,
    // if any. Nothing runs once the server was stopped.
    void change_shared_settings(std::function<void(core::Config&)> change,
                                std::function<void(Loop&, const core::Config& copy, const QString& error)> done);
    void replace_copy(bool push);

    core::Config& shared_;
    const ServerOptions options_;
    core::Config initial_;  // the copy the run starts with
    std::shared_ptr<Gate> gate_;
    bool detached_ = false;  // GUI thread only
};

}  // namespace sorvane::extension
