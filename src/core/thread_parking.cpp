#include "core/thread_parking.h"

#include "core/thread_order.h"
#include "core/process_state.h"

#include <QDeadlineTimer>
#include <QMetaMethod>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <cstdio>

namespace sorvane::core {
namespace {

struct Parking {
    QMutex mutex;
    QSet<QThread*> threads;
};

Parking& parking() {
    static Parking p;
    return p;
}

}  // namespace

void park_thread(QThread* thread) {
    if (!thread) return;
    thread->setParent(nullptr);
    auto& p = parking();
    {
        QMutexLocker lock(&p.mutex);
        if (p.threads.contains(thread)) return;
        p.threads.insert(thread);
    }
    // Whoever deletes the thread first (this or its owner's own deleteLater),
    // it leaves the count: a queued call dies with its receiver, so the
    // removal runs directly, on finishing and again on destruction.
    const auto forget = [thread] {
        auto& p = parking();
        QMutexLocker lock(&p.mutex);
        p.threads.remove(thread);
    };
    QObject::connect(thread, &QThread::finished, thread, forget, Qt::DirectConnection);
    QObject::connect(thread, &QObject::destroyed, forget);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // It may have finished before the connection existed, or never have
    // been started: then no `finished` will ever come.
    if (!thread->isRunning()) {
        {
            QMutexLocker lock(&p.mutex);
            p.threads.remove(thread);
        }
        thread->deleteLater();
    }
}

bool stop_or_park_thread(QThread* thread, int wait_ms) {
    if (!thread) return true;
    thread->requestInterruption();
    thread->quit();
    if (thread->wait(QDeadlineTimer(wait_ms))) {
        mark_thread_joined(thread);
        thread->setParent(nullptr);
        thread->deleteLater();
        return true;
    }
    park_thread(thread);
    return false;
}

bool wait_or_park_worker(QThread* worker, int wait_ms, std::initializer_list<QByteArrayView> result_signals) {
    if (!worker || !worker->isRunning()) return false;
    if (worker->wait(QDeadlineTimer(wait_ms))) {
        mark_thread_joined(worker);
        return false;
    }
    const QMetaObject* meta = worker->metaObject();
    for (QByteArrayView name : result_signals) {
        for (int i = 0; i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.name() == name)
                QObject::disconnect(worker, method, nullptr, QMetaMethod());
        }
    }
    park_thread(worker);
    return true;
}

int parked_thread_count() {
    auto& p = parking();
    QMutexLocker lock(&p.mutex);
    return int(p.threads.size());
}

bool wait_for_parked_threads(int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    QList<QThread*> pending;
    {
        auto& p = parking();
        QMutexLocker lock(&p.mutex);
        pending = p.threads.values();
    }
    bool all = true;
    for (QThread* t : pending)
        if (!t->wait(deadline)) all = false;
    return all;
}

void end_parked_threads(int timeout_ms, int code, void (*exit_now)(int)) {
    {
        auto& p = parking();
        QMutexLocker lock(&p.mutex);
        for (QThread* t : std::as_const(p.threads)) t->requestInterruption();
    }
    if (wait_for_parked_threads(timeout_ms) || !exit_now) return;
    std::fflush(stdout);
    std::fflush(stderr);
    exit_now(code);
}

namespace {
// Back to a fresh process's state between the jobs of one process: what an
// earlier job parked has ended (bounded wait) and is gone from the count.
constexpr int kResetWaitMs = 10000;
[[maybe_unused]] const bool kResetRegistered = process_state::add_reset([] {
    wait_for_parked_threads(kResetWaitMs);
    auto& p = parking();
    QMutexLocker lock(&p.mutex);
    for (auto it = p.threads.begin(); it != p.threads.end();) {
        if ((*it)->isFinished()) {
            (*it)->deleteLater();
            it = p.threads.erase(it);
        } else {
            ++it;
        }
    }
});
}  // namespace

}  // namespace sorvane::core
