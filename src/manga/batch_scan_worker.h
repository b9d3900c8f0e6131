#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>

#include "core/config.h"
#include "core/error.h"
#include "core/guarded_thread.h"
#include "recognition/ocr.h"

// Runs one batch job on its own thread: every page image is read, its speech
// bubbles recognised and translated one by one, and the page archived the
// moment it is done, so progress survives a stop or a crash. At the end the
// job is marked done and uploaded to the dashboard when that is set up.
namespace sorvane::manga {

// A page file that is missing, a folder or not a readable image.
class PageImageError : public Error {
public:
    using Error::Error;
};

inline constexpr int kPageThrottleMs = 200;

class BatchScanWorker : public core::GuardedThread {
    Q_OBJECT
public:
    // Keeps its own copy of cfg: the worker may outlive the shell's record.
    BatchScanWorker(qint64 job_id, QStringList image_paths, core::Config cfg, QObject* parent = nullptr);

    // Any thread. Looked at before each page, after the last one and all
    // through the upload; an interruption request (quit) counts too.
    void request_stop() { stop_requested_.store(true); }
    bool stop_requested() const { return stop_requested_.load() || isInterruptionRequested(); }

    qint64 job_id() const { return job_id_; }

signals:
    // After every page, failed ones too: done = page index + 1.
    void page_done(int done, int total);
    // "<kind>: <text>", just before that page's page_done.
    void page_failed(int page_index, const QString& message);
    // The upload's outcome; only when an upload was made.
    void sync_status(const QString& note);
    // Last signal of a run that reached its end.
    void finished_ok();

protected:
    // The recognition and translation steps; tests replace them.
    virtual QList<recognition::OcrLine> scan(const QImage& page);
    virtual QString translate(const QString& text, const core::Config& cfg);

    void work() override;

private:
    bool run_job();
    void process_page(const QString& path, int page_index);
    void upload();

    const qint64 job_id_;
    const QStringList image_paths_;
    const core::Config cfg_;
    std::atomic<bool> stop_requested_{false};
};

}  // namespace sorvane::manga
