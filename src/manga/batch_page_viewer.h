#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <deque>
#include <functional>
#include <map>
#include <optional>

#include "manga/typeset_cache.h"
#include "stores/batch_archive.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QTabWidget;
class QTextBrowser;

// The right column of the Batch Translate window: the selected job's pages,
// and the selected page as an image with numbered badges at an adjustable
// zoom, as a transcript, and typeset. Typeset pages are rendered on worker
// threads, a bounded number at once, and kept in a cache.
namespace sorvane::manga {

class PageView;
class TypesetRenderWorker;

class BatchPageViewer : public QWidget {
    Q_OBJECT
public:
    // One page's typeset render, not started.
    using MakeTypesetWorker = std::function<TypesetRenderWorker*(const stores::batch_archive::BatchPage& page)>;

    // At least one render runs at a time, whatever `render_limit` says.
    BatchPageViewer(MakeTypesetWorker make_typeset_worker, int render_limit, QWidget* parent = nullptr);
    // What still renders is parked and ends unheard.
    ~BatchPageViewer() override;

    QListWidget* page_list() const { return page_list_; }
    QTabWidget* result_tabs() const { return result_tabs_; }
    PageView* page_view() const { return page_view_; }
    QTextBrowser* transcript() const { return transcript_; }
    QWidget* typeset_tab() const { return typeset_tab_; }
    QLabel* typeset_label() const { return typeset_label_; }
    QLabel* zoom_label() const { return zoom_label_; }
    const std::optional<stores::batch_archive::BatchPage>& current_page() const { return current_page_; }
    const TypesetCache& typeset_cache() const { return typeset_cache_; }
    // Renders made and not yet ended, waiting ones included.
    int typeset_render_count() const { return int(typeset_workers_.size()); }
    int typeset_renders_running() const;

    // Lists the job's archived pages and selects the row selected before,
    // else the first.
    void show_job(qint64 job_id);
    // Shows no job and no page.
    void clear();
    // For the window's close: each busy render gets a short wait, then is
    // parked and ends unheard.
    void stop_renders();

private:
    void on_page_selected(QListWidgetItem* current);
    void refresh_typeset_view();
    void start_typeset_render(const stores::batch_archive::BatchPage& page);
    void start_waiting_renders();
    void on_typeset_done(qint64 page_id, const QImage& image);
    void on_typeset_failed(qint64 page_id, const QString& message);
    void on_typeset_finished(qint64 page_id, TypesetRenderWorker* worker);
    void show_typeset_text(const QString& text);

    MakeTypesetWorker make_typeset_worker_;
    int render_limit_;
    TypesetCache typeset_cache_;
    std::map<qint64, TypesetRenderWorker*> typeset_workers_;
    std::deque<qint64> typeset_waiting_;  // made, not started, in order
    std::optional<stores::batch_archive::BatchPage> current_page_;

    QListWidget* page_list_ = nullptr;
    QTabWidget* result_tabs_ = nullptr;
    QLabel* zoom_label_ = nullptr;
    PageView* page_view_ = nullptr;
    QTextBrowser* transcript_ = nullptr;
    QWidget* typeset_tab_ = nullptr;
    QLabel* typeset_label_ = nullptr;
};

}  // namespace sorvane::manga
