#include "core/guarded_thread.h"

#include "core/thread_order.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace sorvane::core {

void mark_thread_end([[maybe_unused]] const QThread* thread) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(const_cast<QThread*>(thread));
#endif
}

void mark_thread_joined([[maybe_unused]] const QThread* thread) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(const_cast<QThread*>(thread));
#endif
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
