#pragma once

#include <QThread>

namespace sorvane::core {

// What a thread did before it ended comes before whatever its joiner does
// once QThread::wait() returned: Qt orders the two with a lock of its own that
// the race checker (tools/sanitize.sh thread) cannot see. A thread marks its
// end, a joiner its successful wait, and the checker sees the order; both do
// nothing in other builds. GuardedThread marks its own end.
void mark_thread_end(const QThread* thread);
void mark_thread_joined(const QThread* thread);

}  // namespace sorvane::core
