#pragma once

#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <optional>

#include "manga/batch_job_list.h"
#include "manga/batch_page_viewer.h"
#include "manga/batch_services.h"

namespace sorvane::core {
struct Config;
}

// The manga batch translator's window: the job list on the left, the page
// viewer of the selected job on the right. The window joins the two (a job
// selected or progressed shows its pages), keeps its place on screen, and
// stops both sides' workers when it closes.
namespace sorvane::manga {

class BatchTranslateWindow : public QWidget {
    Q_OBJECT
public:
    explicit BatchTranslateWindow(core::Config& cfg, QWidget* parent = nullptr,
                                  BatchTranslateServices services = BatchTranslateServices::installed());
    ~BatchTranslateWindow() override;

    BatchJobList* jobs() const { return jobs_; }
    BatchPageViewer* viewer() const { return viewer_; }

signals:
    // A clicked line's recognised text at a screen point; never a screenshot.
    void word_selected(const QString& text, const QPoint& global_pos, const std::optional<QPixmap>& screenshot);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    core::Config& cfg_;
    BatchJobList* jobs_ = nullptr;
    BatchPageViewer* viewer_ = nullptr;
};

}  // namespace sorvane::manga
