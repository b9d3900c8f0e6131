#pragma once

#include <QLatin1String>
#include <QString>
#include <QtGlobal>
#include <array>
#include <vector>

// The archive of manga batch jobs: per job its folder, status and page
// counters; per page its translated text blocks, or the error that stopped
// it. Lives in batch_archive.sqlite3 of the data folder and is written from
// two threads (the batch window and its page worker).
namespace sorvane::stores::batch_archive {

inline constexpr QLatin1String STATUS_PENDING{"pending"};
inline constexpr QLatin1String STATUS_RUNNING{"running"};
inline constexpr QLatin1String STATUS_DONE{"done"};
inline constexpr QLatin1String STATUS_FAILED{"failed"};

// One translated text block of a page.
struct BatchLine {
    QString text;
    QString translation;
    // Bounding box in pixels of the page image: left, top, width, height.
    std::array<int, 4> rect;
};

struct BatchJob {
    qint64 id;
    QString folder_path;
    QString created_at;
    QString status;  // any text; normally one of the STATUS_ values
    int total_pages;
    int completed_pages;
    int failed_pages;
};

struct BatchPage {
    qint64 id;
    qint64 job_id;
    QString file_path;
    int page_index;
    std::vector<BatchLine> lines;
};

struct PageError {
    QString file_path;
    int page_index;
    QString message;
};

// A new job, "pending", with both counters at 0; returns its id.
qint64 create_job(const QString& folder_path, int total_pages);
// Stores any status text; an unknown job changes nothing.
void set_job_status(qint64 job_id, const QString& status);
// Stores the page's lines and counts it completed, both or neither.
void add_page(qint64 job_id, const QString& file_path, int page_index, const std::vector<BatchLine>& lines);
// Stores the page's error and counts it failed, both or neither.
void mark_page_failed(qint64 job_id, const QString& file_path, int page_index, const QString& message);
// By page index.
std::vector<PageError> list_page_errors(qint64 job_id);
// Newest first.
std::vector<BatchJob> list_jobs();
// By page index, lines decoded. A stored page whose lines cannot be read
// fails the whole call (sorvane::Error).
std::vector<BatchPage> list_pages(qint64 job_id);
// Removes the job with its pages and errors, all or nothing.
void delete_job(qint64 job_id);

// Marks "failed" the jobs still "running" from an earlier run of the
// program. Instances that share the data folder share the archive, and only
// one of them holds it: the first to call this takes the archive's lock
// (archive_lock_path()) and keeps it until its process ends. Only the
// holder sweeps, and only on its first call, so a job that this process or
// another instance is running is never marked. Returns true when it swept.
bool sweep_interrupted_jobs();
QString archive_lock_path();

}  // namespace sorvane::stores::batch_archive
