#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <map>
#include <optional>

#include "manga/batch_services.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace sorvane::core {
struct Config;
}

// The left column of the Batch Translate window: the archived jobs (a
// folder of page images each) with their progress, a new job per added
// folder run on a worker of its own, and the selected job's errors, export
// and deletion. Everything listed is read back from the batch archive.
namespace sorvane::manga {

// Page image extensions, lower case with the dot.
inline const QStringList kImageExtensions = {".jpeg", ".jpg", ".png", ".webp", ".bmp"};

// The page images directly inside `folder` (sub-folders not searched; an
// entry counts by its name alone), ordered by lower-cased name code point by
// code point: page10 before page2.
QStringList page_images(const QString& folder);

class BatchJobList : public QWidget {
    Q_OBJECT
public:
    BatchJobList(core::Config& cfg, BatchTranslateServices services, QWidget* parent = nullptr);
    // What still runs is parked and ends unheard.
    ~BatchJobList() override;

    QListWidget* list() const { return list_; }
    QLabel* status_label() const { return status_label_; }
    QLabel* empty_label() const { return empty_label_; }
    QPushButton* add_button() const { return add_btn_; }
    QPushButton* view_errors_button() const { return view_errors_btn_; }
    QPushButton* open_output_button() const { return open_output_btn_; }
    QPushButton* delete_job_button() const { return delete_job_btn_; }
    std::optional<qint64> current_job_id() const { return current_job_id_; }
    // Job workers whose thread has not ended.
    int worker_count() const { return int(workers_.size()); }

    void reload();
    void add_folder();
    void show_errors();
    void export_current_job();
    void delete_current_job();
    // For the window's close: each busy worker gets a short wait, then is
    // parked and ends unheard (its page failures still reach the status line).
    void stop_workers();

signals:
    void job_selected(qint64 job_id);
    // A page of the selected job was archived.
    void job_progressed(qint64 job_id);
    // No job is selected any more: none was, or it was deleted.
    void job_cleared();

private:
    // "<engine> is not included in this build." for the first engine a job
    // needs that is missing; empty when a job can run.
    QString missing_engine_text() const;
    void update_add_button();
    void update_buttons();
    void on_job_selected(QListWidgetItem* current);
    void clear_selection();
    void start_job(const QString& folder, const QStringList& pages);
    void on_page_done(qint64 job_id, const QString& name, int done, int total);
    void on_page_failed(const QString& name, int page_index, const QString& message);
    void on_job_finished(qint64 job_id, const QString& name);
    void on_worker_finished(qint64 job_id, BatchScanWorker* worker);

    core::Config& cfg_;
    BatchTranslateServices services_;
    std::map<qint64, BatchScanWorker*> workers_;
    // Upload notes of running jobs, taken at their end.
    std::map<qint64, QString> sync_status_by_job_;
    std::optional<qint64> current_job_id_;

    QPushButton* add_btn_ = nullptr;
    QLabel* status_label_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* view_errors_btn_ = nullptr;
    QPushButton* open_output_btn_ = nullptr;
    QPushButton* delete_job_btn_ = nullptr;
    QLabel* empty_label_ = nullptr;
};

}  // namespace sorvane::manga
