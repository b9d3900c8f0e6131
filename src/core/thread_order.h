#pragma once

#include <QThread>
#include <functional>

class QThreadPool;

namespace sorvane::core {

// Hand-overs between threads that the race checker (tools/sanitize.sh thread)
// cannot see: Qt's futex-based locks and the locks inside system libraries
// are not built with it. The giver marks a token after its last write, the
// taker marks the same token before its first read, and the checker sees the
// order. All of these do nothing in other builds.
void mark_handed(const void* token);
void mark_taken(const void* token);

// What a thread did before it ended comes before whatever its joiner does
// once QThread::wait() returned. GuardedThread marks its own end.
void mark_thread_end(const QThread* thread);
void mark_thread_joined(const QThread* thread);

// QThreadPool::start(task), with what the caller did before it ordered before
// the task: a pooled thread takes its task from under the pool's own lock.
void start_pooled(QThreadPool& pool, std::function<void()> task);

}  // namespace sorvane::core
