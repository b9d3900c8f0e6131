/*
 * Takes a job's images in order through reading, recognition, translation and archiving, then
 * marks the job done and uploads it. work() wraps run_job() and marks the job failed if that was
 * stopped or threw. An exception from a single page is recorded against that page and the loop
 * goes on. The upload comes last and reads the job back from the archive.
 */
#include "manga/batch_scan_worker.h"

#include <QFileInfo>
#include <cstdio>
#include <optional>
#include <utility>

#include "core/errorlog.h"
#include "manga/dashboard_sync.h"
#include "manga/manga_render.h"
#include "services/translate.h"
#include "stores/batch_archive.h"

namespace sorvane::manga {

namespace archive = stores::batch_archive;

namespace {

// Throws PageImageError instead of returning a null image, so process_page() needs no check and
// the reason ends up as the page's failure message.
QImage read_rgb_page(const QString& path) {
    if (QFileInfo(path).isDir()) throw PageImageError(QStringLiteral("%1 is a folder, not an image.").arg(path));
    QString why;
    QImage image = read_page_file(path, &why);
    if (image.isNull()) throw PageImageError(QStringLiteral("Cannot read the image %1 (%2).").arg(path, why));
    // Alpha dropped, not blended: the detector sees the page's own colours.
    if (image.hasAlphaChannel()) image.convertTo(QImage::Format_ARGB32);
    // Whatever the file's format, scan() gets three 8-bit channels. ARGB32 holds colours not
    // multiplied by alpha, so a half transparent pixel with red 200 keeps 200.
    image.convertTo(QImage::Format_RGB888);
    return image;
}

// A stop is tested first, as it overrides the other outcomes. With 3 of 10 pages sent, a stopped
// upload reads "stopped — 3/10 pages uploaded", a completed one "only 3/10 pages uploaded". Empty
// pages means the page upload never began.
QString upload_note(bool job_synced, const std::optional<dashboard_sync::PagesResult>& pages, bool stopped) {
    if (stopped) {
        if (pages)
            return QStringLiteral("Dashboard upload stopped \u2014 %1/%2 pages uploaded")
                .arg(pages->succeeded)
                .arg(pages->total);
        return QStringLiteral("Dashboard upload stopped before it finished");
    }
    if (!job_synced) return QStringLiteral("Dashboard sync failed \u2014 check your connection and sync token in Settings");
    if (pages && pages->succeeded < pages->total)
        return QStringLiteral("Synced to dashboard, but only %1/%2 pages uploaded").arg(pages->succeeded).arg(pages->total);
    return QStringLiteral("Synced to dashboard");
}

}  // namespace

BatchScanWorker::BatchScanWorker(qint64 job_id, QStringList image_paths, core::Config cfg, QObject* parent)
    : core::GuardedThread(parent), job_id_(job_id), image_paths_(std::move(image_paths)), cfg_(std::move(cfg)) {}

QList<recognition::OcrLine> BatchScanWorker::scan(const QImage& page) { return recognition::scan_lines_manga(page); }

QString BatchScanWorker::translate(const QString& text, const core::Config& cfg) {
    return services::translate(text, cfg);
}

void BatchScanWorker::work() {
    bool reached_end = false;
    try {
        reached_end = run_job();
    } catch (...) {
        // The job would otherwise stay "running" for ever.
        core::run_guarded(objectName(), [&] { archive::set_job_status(job_id_, archive::STATUS_FAILED); });
        throw;
    }
    // run_job() returns false only for a stop, so a job stopped between pages is marked failed
    // too; the pages archived so far are not touched here.
    if (!reached_end) core::run_guarded(objectName(), [&] { archive::set_job_status(job_id_, archive::STATUS_FAILED); });
}

bool BatchScanWorker::run_job() {
    const int total = int(image_paths_.size());
    for (int i = 0; i < total; ++i) {
        if (stop_requested()) return false;
        const QString& path = image_paths_[i];
        try {
            process_page(path, i);
        } catch (const std::exception& e) {
            const QString message = core::error_kind_text(e);
            std::fprintf(stderr, "Batch page %s failed:\n%s\n", qUtf8Printable(path), qUtf8Printable(message));
            std::fflush(stderr);
            // This runs outside the try block: if recording the failure throws as well, the
            // exception leaves run_job() and the whole job fails.
            archive::mark_page_failed(job_id_, path, i, message);
            emit page_failed(i, message);
        }
        emit page_done(i + 1, total);
        QThread::msleep(kPageThrottleMs);
    }
    // Catches a stop made during the last page or the pause after it, which the check at the top
    // of the loop no longer sees.
    if (stop_requested()) return false;
    // Set before the upload, so a stop while uploading does not turn a fully processed job into a
    // failed one.
    archive::set_job_status(job_id_, archive::STATUS_DONE);
    upload();
    emit finished_ok();
    return true;
}

void BatchScanWorker::process_page(const QString& path, int page_index) {
    const QImage image = read_rgb_page(path);
    const QList<recognition::OcrLine> bubbles = scan(image);
    std::vector<archive::BatchLine> lines;
    for (const recognition::OcrLine& bubble : bubbles) {
        // Without units there is no rectangle to start the box from, and first() needs an element.
        if (bubble.units.isEmpty()) continue;
        QRect box = bubble.units.first().rect;
        // The box grows to enclose every unit: 20x30 units at (10,10) and (40,20) give a 50x40 box
        // at (10,10).
        for (qsizetype u = 1; u < bubble.units.size(); ++u) box = box.united(bubble.units[u].rect);
        QString translation;
        try {
            translation = translate(bubble.text, cfg_);
        } catch (const services::TranslateError& e) {
            // A failed translation costs only its own bubble: the note is archived in place of the
            // translation. Other exceptions leave the function before add_page() and fail the
            // page.
            translation = QStringLiteral("(translation failed: ") + e.message() + QStringLiteral(")");
        }
        lines.push_back({bubble.text, translation, {box.left(), box.top(), box.width(), box.height()}});
    }
    // Reached with no lines too, so a page without text is still archived.
    archive::add_page(job_id_, path, page_index, lines);
}

void BatchScanWorker::upload() {
    std::optional<archive::BatchJob> job;
    for (const archive::BatchJob& j : archive::list_jobs())
        if (j.id == job_id_) {
            job = j;
            break;
        }
    if (!job) return;  // deleted meanwhile
    const auto stop = [this] { return stop_requested(); };
    const std::optional<bool> job_synced = dashboard_sync::sync_job(cfg_, *job, stop);
    if (!job_synced) return;
    std::optional<dashboard_sync::PagesResult> pages;
    // Skipped after a stop, which leaves pages empty and makes the note say that the upload
    // stopped before it finished.
    if (!stop_requested()) pages = dashboard_sync::sync_pages(cfg_, *job, stop);
    // A stop leaves the upload half done: said so, never passed off as a sync.
    emit sync_status(upload_note(*job_synced, pages, stop_requested() || (pages && pages->stopped)));
}

}  // namespace sorvane::manga
