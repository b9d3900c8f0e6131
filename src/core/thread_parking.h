#pragma once

#include <QByteArrayView>
#include <QThread>
#include <initializer_list>

// A running QThread must never be destroyed. Owners that give up on a worker
// park it here; parked threads delete themselves once they finish, and the
// shell waits for them (bounded) at quit.
namespace sorvane::core {

// Takes ownership of `thread` (GUI thread only). A thread that is not
// running (finished, or never started) is deleted later at once.
void park_thread(QThread* thread);

// Asks `thread` to stop, waits up to `wait_ms`, and parks it if it is still
// running; otherwise deletes it later. Returns true when it had finished.
bool stop_or_park_thread(QThread* thread, int wait_ms);

// Lets go of a worker whose results nobody wants any more: nothing for one
// that is not running; otherwise waits up to `wait_ms` and, when it still
// runs, cuts every receiver off its signals named in `result_signals` and
// parks it. It is never interrupted: its job runs to the end unheard.
// Returns true when it was parked.
bool wait_or_park_worker(QThread* worker, int wait_ms, std::initializer_list<QByteArrayView> result_signals);

int parked_thread_count();

// Waits until every parked thread has finished or `timeout_ms` has passed.
// Returns true when none is left running.
bool wait_for_parked_threads(int timeout_ms);

// The end of the process: asks every parked thread to stop (an interruption
// request, which a job looks at between its steps), waits up to
// `timeout_ms`, and returns when none runs any more. When one still runs,
// no static object and no application object may be destroyed under it:
// the standard streams are flushed and `exit_now(code)` ends the process
// on the spot. A null `exit_now` only waits.
void end_parked_threads(int timeout_ms, int code, void (*exit_now)(int));

}  // namespace sorvane::core
