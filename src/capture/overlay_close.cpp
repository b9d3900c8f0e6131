// Closing the overlay and letting go of its workers without blocking for
// long and without destroying a thread that still runs.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>

#include "capture/click_overlay.h"
#include "core/config.h"
#include "core/thread_parking.h"

namespace sorvane::capture {

void ClickLookupOverlay::closeEvent(QCloseEvent* event) {
    if (closed_emitted_) {
        QWidget::closeEvent(event);
        return;
    }
    // A picker still open has nothing left to attach.
    close_window_picker();
    if (attach_timer_) attach_timer_->stop();
    stop_vn_timer();
    stop_vn_click_through_timer();
    end_click_through();
    // Only the user's own cancel forgets the attached window; any other
    // ending keeps it for the next live overlay.
    if (explicit_cancel_ && attached_hwnd_) {
        cfg_.click_lookup_attached_process.clear();
        save_config();
    }
    release_workers();
    // A result a worker sent during the wait is still queued: after
    // `closed` it must find no overlay (no popup, no new translation).
    for (QThread* worker : held_workers()) worker->disconnect(this);
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    closed_emitted_ = true;
    emit closed();
    QWidget::closeEvent(event);
}

QList<QThread*> ClickLookupOverlay::held_workers() const {
    QList<QThread*> workers;
    auto add = [&workers](QThread* worker) {
        if (worker) workers.append(worker);
    };
    add(scan_worker_);
    add(vn_translate_worker_);
    for (const QPointer<LineTranslateWorker>& worker : translate_workers_) add(worker);
    for (const QPointer<AutoSaveWorker>& worker : auto_save_workers_) add(worker);
    for (const QPointer<QThread>& worker : live_workers_) add(worker);
    return workers;
}

void ClickLookupOverlay::release_workers() {
    for (QThread* worker : held_workers()) stop_worker(worker);
}

void ClickLookupOverlay::stop_worker(QThread* worker) {
    core::wait_or_park_worker(worker, WORKER_STOP_WAIT_MS, {"done", "failed"});
}

}  // namespace sorvane::capture
