#pragma once

#include <QThread>

// A running QThread must never be destroyed. Owners that give up on a worker
// park it here; parked threads delete themselves once they finish, and the
// shell waits for them (bounded) at quit.
namespace sorvane::core {

// Takes ownership of `thread` (GUI thread only). A thread that is no longer
// running is deleted later at once.
void park_thread(QThread* thread);

// Asks `thread` to stop, waits up to `wait_ms`, and parks it if it is still
// running; otherwise deletes it later. Returns true when it had finished.
bool stop_or_park_thread(QThread* thread, int wait_ms);

int parked_thread_count();

// Waits until every parked thread has finished or `timeout_ms` has passed.
// Returns true when none is left running.
bool wait_for_parked_threads(int timeout_ms);

}  // namespace sorvane::core
