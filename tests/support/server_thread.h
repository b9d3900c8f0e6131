#pragma once

#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QThread>

#include <functional>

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
        QMetaObject::invokeMethod(parent, [parent] { delete parent; }, Qt::BlockingQueuedConnection);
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
