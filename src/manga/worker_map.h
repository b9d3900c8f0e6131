#pragma once

#include <QByteArrayView>
#include <QObject>
#include <initializer_list>
#include <map>

#include "core/thread_parking.h"

// The Batch Translate window's workers, each held by its job or page until
// its thread ends. Whatever still runs when its holder lets go is parked:
// no thread object goes while its thread runs.
namespace sorvane::manga {

// For the holder's destructor: every worker is asked to stop, cut off from
// `holder` and parked.
template <class Worker>
void park_workers(std::map<qint64, Worker*>& workers, QObject* holder) {
    for (auto& [key, worker] : workers) {
        worker->request_stop();
        QObject::disconnect(worker, nullptr, holder, nullptr);
        core::park_thread(worker);
    }
    workers.clear();
}

// For the window's close: every worker is asked to stop and gets `wait_ms`
// to end; one still busy then is parked with its `result_signals` unheard.
template <class Worker>
void close_workers(std::map<qint64, Worker*>& workers, int wait_ms,
                   std::initializer_list<QByteArrayView> result_signals) {
    for (auto& [key, worker] : workers) {
        worker->request_stop();
        if (!core::wait_or_park_worker(worker, wait_ms, result_signals)) core::park_thread(worker);
    }
    workers.clear();
}

}  // namespace sorvane::manga
