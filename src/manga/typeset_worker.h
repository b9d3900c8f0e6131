#pragma once

#include <QImage>
#include <QString>
#include <atomic>

#include "core/guarded_thread.h"
#include "stores/batch_archive.h"

// Renders one page's typeset image off the GUI thread. One worker per page,
// used once. A stop request is looked at before and after the render: a
// render in progress runs to its end and its outcome is dropped.
namespace sorvane::manga {

class TypesetRenderWorker : public core::GuardedThread {
    Q_OBJECT
public:
    explicit TypesetRenderWorker(stores::batch_archive::BatchPage page, QObject* parent = nullptr);

    // Any thread; the owner calls it before it lets go of the worker.
    void request_stop() { stop_requested_.store(true); }
    bool stop_requested() const { return stop_requested_.load(); }
    const stores::batch_archive::BatchPage& page() const { return page_; }

signals:
    void done(qint64 page_id, const QImage& image);
    // "<kind>: <text>" of the error that ended the render.
    void failed(qint64 page_id, const QString& message);

protected:
    // The render itself; tests replace it.
    virtual QImage render();
    void work() override;
    void report_unexpected(const QString& message) override;

private:
    const stores::batch_archive::BatchPage page_;
    std::atomic<bool> stop_requested_{false};
};

}  // namespace sorvane::manga
