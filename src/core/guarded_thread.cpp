#include "core/guarded_thread.h"

#include "core/thread_order.h"

#include <QThreadPool>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace sorvane::core {

namespace {

// Pool tasks are handed over under one token: the task cannot read a token
// of its own before the checker knows it was handed over.
const char kPoolHandOver = 0;

}  // namespace

void mark_handed([[maybe_unused]] const void* token) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<void*>(token));
#endif
}

void mark_taken([[maybe_unused]] const void* token) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<void*>(token));
#endif
}

void mark_thread_end(const QThread* thread) { mark_handed(thread); }

void mark_thread_joined(const QThread* thread) { mark_taken(thread); }

void start_pooled(QThreadPool& pool, std::function<void()> task) {
    // Built before the mark, so the task's captures are part of what is handed over.
    std::function<void()> run = [task = std::move(task)] {
        mark_taken(&kPoolHandOver);
        task();
    };
    mark_handed(&kPoolHandOver);
    pool.start(std::move(run));
}

void GuardedThread::run() {
    if (objectName().isEmpty()) setObjectName(QString::fromLatin1(metaObject()->className()));
    QString message;
    bool failed = false;
    try {
        work();
    } catch (const std::exception& e) {
        report_uncaught(std::current_exception(), worker_thread_context(objectName()));
        message = QString::fromUtf8(e.what());
        failed = true;
    } catch (...) {
        report_uncaught(std::current_exception(), worker_thread_context(objectName()));
        message = QStringLiteral("unknown error");
        failed = true;
    }
    if (failed) run_guarded(objectName(), [&] { report_unexpected(message); });
    mark_thread_end(this);
}

}  // namespace sorvane::core
