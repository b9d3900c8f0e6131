#pragma once

#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <functional>

#include "core/thread_order.h"

namespace sorvane::testing {

// The thread a fake server lives on, so code under test may block the test's
// own thread while the server answers. Everything the setup makes hangs off
// one parent object that is deleted on this thread before it stops.
class ServerThread {
public:
    explicit ServerThread(const QString& name) {
        thread_.setObjectName(name);
        thread_.start();
        parent_ = new QObject;
        parent_->moveToThread(&thread_);
    }

    ~ServerThread() {
        QObject* parent = parent_;
        // The race checker cannot see the hand-over inside a blocking call:
        // everything the server did comes before its owner's teardown.
        QMetaObject::invokeMethod(
            parent,
            [this, parent] {
                delete parent;
                core::mark_thread_end(&thread_);
            },
            Qt::BlockingQueuedConnection);
        core::mark_thread_joined(&thread_);
        thread_.quit();
        thread_.wait();
    }

    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    // Runs `setup` on the server thread and returns once it has run.
    void run(const std::function<void(QObject* parent)>& setup) {
        QSemaphore done;
        QObject* parent = parent_;
        QMetaObject::invokeMethod(
            parent_,
            [&setup, &done, parent] {
                setup(parent);
                done.release();
            },
            Qt::QueuedConnection);
        done.acquire();
    }

private:
    QThread thread_;
    QObject* parent_ = nullptr;
};

}  // namespace sorvane::testing
