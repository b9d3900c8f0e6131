#pragma once

#include "core/config.h"
#include "core/guarded_thread.h"
#include "core/job_worker.h"
#include "services/anki.h"

#include <QString>

class QThread;

// The word breakdown's slow jobs, one worker thread per job, and the one way
// the breakdown lets go of a worker it no longer wants. Workers are made on
// the GUI thread without a parent; their owner connects the result signals,
// holds the worker and starts it once. Each copies the settings it is given,
// since a parked worker may outlive the panel or card that made it.
namespace sorvane::lookup::detail {

// Asks the chat endpoint to explain a sentence's grammar (Markdown text);
// every failure shows its own text.
class GrammarExplainWorker : public core::TextWorker {
    Q_OBJECT
public:
    GrammarExplainWorker(QString text, const core::Config& cfg);
};

// Adds one word card's note to Anki; the values were prepared on the GUI
// thread and are passed on unchanged.
class AnkiAddWorker : public core::GuardedThread {
    Q_OBJECT
public:
    AnkiAddWorker(const core::Config& cfg, services::AnkiNote note);

signals:
    void done();
    void failed(const QString& message);

protected:
    void work() override;
    // Any other failure also ends in failed(), so the card's button never
    // stays on " Adding...".
    void report_unexpected(const QString& message) override;

private:
    core::Config cfg_;
    services::AnkiNote note_;
};

inline constexpr int STOP_WAIT_MS = 400;

// GUI thread only. Returns at once for none or a worker that is not running;
// otherwise waits up to STOP_WAIT_MS for it. A worker that is still running
// then has its "done", "audio_ready" and "failed" signals cut from every
// receiver and is parked (core/thread_parking.h): the parking owns it from
// then on and deletes it once its thread has ended. A worker that was not
// parked stays the caller's, who drops it.
void stop_worker(QThread* worker);

}  // namespace sorvane::lookup::detail
