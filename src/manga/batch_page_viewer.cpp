/*
 * Fills three tabs from the row selected in the page list. Selecting a row copies its BatchPage
 * into current_page_, which feeds the image view, the transcript and, while its tab is in front,
 * the typeset view. A typeset request is answered from the cache, by a render already pending for
 * that page, or by a new worker. A worker stays in typeset_workers_ until its thread has finished,
 * and its page id also waits in typeset_waiting_ until the worker is started. Results are cached
 * by page id, but shown only if that page is still the current one.
 */
#include "manga/batch_page_viewer.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>

#include "core/errorlog.h"
#include "core/numeric.h"
#include "manga/page_text.h"
#include "manga/page_view.h"
#include "manga/typeset_worker.h"
#include "manga/worker_map.h"

namespace sorvane::manga {
namespace {

namespace archive = stores::batch_archive;
using archive::BatchPage;

const QString kNoPageText = QStringLiteral("Select a page to see it typeset.");
// How long closing waits for each busy render before parking it.
constexpr int kCloseWaitMs = 400;

// page_index counts from 0 and the list from 1: index 0 with file 001.png reads "Page 1 —
// 001.png".
QString page_item_text(const BatchPage& page) {
    return QStringLiteral("Page ") + QString::number(page.page_index + 1) + QStringLiteral(" \u2014 ") +
           QFileInfo(page.file_path).fileName();
}

}  // namespace

// The limit is raised to at least 1 because start_waiting_renders() starts nothing while the
// running count is not below it; with 0 each render would wait for ever.
BatchPageViewer::BatchPageViewer(MakeTypesetWorker make_typeset_worker, int render_limit, QWidget* parent)
    : QWidget(parent), make_typeset_worker_(std::move(make_typeset_worker)), render_limit_(std::max(1, render_limit)) {
    auto* layout = new QVBoxLayout(this);
    page_list_ = new QListWidget(this);
    page_list_->setMaximumHeight(110);
    layout->addWidget(page_list_);
    // The handler uses the views created further down. That holds because the list is still empty
    // here, so no row can become current before the constructor is through.
    connect(page_list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current, QListWidgetItem*) {
        core::gui_guarded([&] { on_page_selected(current); });
    });

    result_tabs_ = new QTabWidget(this);
    layout->addWidget(result_tabs_, 1);

    auto* image_tab = new QWidget(result_tabs_);
    auto* image_layout = new QVBoxLayout(image_tab);
    image_layout->setContentsMargins(0, 0, 0, 0);
    image_layout->setSpacing(6);
    auto* zoom_row = new QHBoxLayout();
    const auto zoom_button = [image_tab](const QString& text, const QString& tip) {
        auto* button = new QPushButton(text, image_tab);
        button->setObjectName(QStringLiteral("AddButton"));
        if (!tip.isEmpty()) button->setToolTip(tip);
        return button;
    };
    auto* zoom_out_btn = zoom_button(QStringLiteral("\u2212"), QStringLiteral("Zoom out (Ctrl+scroll also works)"));
    zoom_label_ = new QLabel(QStringLiteral("100%"), image_tab);
    zoom_label_->setAlignment(Qt::AlignCenter);
    zoom_label_->setFixedWidth(48);
    auto* zoom_in_btn = zoom_button(QStringLiteral("+"), QStringLiteral("Zoom in (Ctrl+scroll also works)"));
    auto* fit_btn = zoom_button(QStringLiteral("Fit"), QStringLiteral("Fit the page to the current window size"));
    auto* reset_zoom_btn = zoom_button(QStringLiteral("100%"), QString());
    zoom_row->addWidget(zoom_out_btn);
    zoom_row->addWidget(zoom_label_);
    zoom_row->addWidget(zoom_in_btn);
    zoom_row->addWidget(fit_btn);
    zoom_row->addWidget(reset_zoom_btn);
    zoom_row->addStretch(1);
    image_layout->addLayout(zoom_row);

    auto* scroll = new PageScrollArea(image_tab);
    // The page view keeps its own size instead of being fitted to the viewport, so a page zoomed
    // beyond the window gets scroll bars.
    scroll->setWidgetResizable(false);
    page_view_ = new PageView();
    scroll->setWidget(page_view_);
    page_view_->set_scroll_area(scroll);
    image_layout->addWidget(scroll, 1);
    result_tabs_->addTab(image_tab, QStringLiteral("Image"));

    transcript_ = new QTextBrowser(result_tabs_);
    transcript_->setObjectName(QStringLiteral("HelpBrowser"));
    result_tabs_->addTab(transcript_, QStringLiteral("Transcript"));

    typeset_tab_ = new QWidget(result_tabs_);
    auto* typeset_layout = new QVBoxLayout(typeset_tab_);
    typeset_layout->setContentsMargins(0, 0, 0, 0);
    auto* typeset_scroll = new QScrollArea(typeset_tab_);
    // Here the label does follow the viewport, which keeps the messages centred and wrapped to the
    // visible width.
    typeset_scroll->setWidgetResizable(true);
    typeset_label_ = new QLabel(kNoPageText);
    typeset_label_->setAlignment(Qt::AlignCenter);
    typeset_label_->setWordWrap(true);
    typeset_scroll->setWidget(typeset_label_);
    typeset_layout->addWidget(typeset_scroll);
    result_tabs_->addTab(typeset_tab_, QStringLiteral("Typeset"));

    // The zoom is a factor, shown as a whole percentage: 0.75 becomes "75%".
    connect(page_view_, &PageView::zoom_changed, this, [this](double zoom) {
        zoom_label_->setText(QString::number(core::round_half_even(zoom * 100.0)) + QLatin1Char('%'));
    });
    connect(zoom_out_btn, &QPushButton::clicked, page_view_, &PageView::zoom_out);
    connect(zoom_in_btn, &QPushButton::clicked, page_view_, &PageView::zoom_in);
    connect(fit_btn, &QPushButton::clicked, page_view_, &PageView::zoom_fit);
    connect(reset_zoom_btn, &QPushButton::clicked, page_view_, &PageView::zoom_reset);
    // After all three tabs exist, so building them runs no handler.
    connect(result_tabs_, &QTabWidget::currentChanged, this,
            [this](int) { core::gui_guarded([this] { refresh_typeset_view(); }); });
}

// Done in the destructor's body, while the worker map still exists; the members are destroyed
// right after it.
BatchPageViewer::~BatchPageViewer() { park_workers(typeset_workers_, this); }

void BatchPageViewer::stop_renders() {
    close_workers(typeset_workers_, kCloseWaitMs, {"done", "failed"});
    // The running count is the map's size less this queue's, so an id left here without a worker
    // would make it too low.
    typeset_waiting_.clear();
}

void BatchPageViewer::clear() {
    page_list_->clear();  // unblocked: a selected page is let go through its handler
    // Needed for a list without a current row: clearing it changes no selection, so the handler
    // does not run.
    page_view_->clear_page();
    transcript_->clear();
}

void BatchPageViewer::show_job(qint64 job_id) {
    // Read before the list is emptied, so that listing a job again keeps the place. With row 4
    // selected, a job of 6 pages comes back at row 4, one of 3 pages at row 0.
    const int row = page_list_->currentRow();
    const std::vector<BatchPage> pages = archive::list_pages(job_id);
    {
        // Keeps the clearing from blanking the views in between. It still leaves no current row,
        // so the setCurrentRow() below counts as a change even for the same number and loads the
        // fresh record.
        const QSignalBlocker blocker(page_list_);
        page_list_->clear();
        for (const BatchPage& page : pages) {
            auto* item = new QListWidgetItem(page_item_text(page));
            // The item carries the whole record, lines included, so selecting a page needs no
            // archive query.
            item->setData(Qt::UserRole, QVariant::fromValue(page));
            page_list_->addItem(item);
        }
    }
    if (row >= 0 && row < page_list_->count()) {
        page_list_->setCurrentRow(row);
    } else if (page_list_->count() > 0) {
        page_list_->setCurrentRow(0);
    } else {
        // Nothing of the previous job's page may stay on screen.
        on_page_selected(nullptr);
    }
}

void BatchPageViewer::on_page_selected(QListWidgetItem* current) {
    if (!current) {
        current_page_.reset();
        page_view_->clear_page();
        transcript_->clear();
        show_typeset_text(kNoPageText);
        return;
    }
    // Set before the refresh below, which reads current_page_ to decide what to show.
    current_page_ = current->data(Qt::UserRole).value<BatchPage>();
    page_view_->set_page(current_page_->file_path, current_page_->lines);
    transcript_->setHtml(transcript_html(current_page_->lines));
    refresh_typeset_view();
}

void BatchPageViewer::show_typeset_text(const QString& text) {
    typeset_label_->setPixmap(QPixmap());
    typeset_label_->setText(text);
}

// Runs on a page change and on a tab change. Leaving early while another tab is in front means
// that paging through the images starts no renders; switching to the typeset tab then catches up.
// The order of the cases matters: cache, pending render, page without text, new render.
void BatchPageViewer::refresh_typeset_view() {
    if (!current_page_ || result_tabs_->currentWidget() != typeset_tab_) return;
    if (std::optional<QImage> cached = typeset_cache_.take_look(current_page_->id)) {
        typeset_label_->setText(QString());
        typeset_label_->setPixmap(QPixmap::fromImage(*cached));
        return;
    }
    // Covers queued workers as well as running ones. A second worker for the same page would
    // overwrite the map entry, and the first would no longer be tracked.
    if (typeset_workers_.count(current_page_->id)) {
        // Its result is shown when it comes; until then no other page's.
        show_typeset_text(QStringLiteral("Rendering typeset page\u2026"));
        return;
    }
    if (current_page_->lines.empty()) {
        show_typeset_text(QStringLiteral("No text detected on this page."));
        return;
    }
    show_typeset_text(QStringLiteral("Rendering typeset page\u2026"));
    start_typeset_render(*current_page_);
}

// Expects no entry for this page in the map, as refresh_typeset_view() has checked. The signals
// are connected before the worker can start, so no result is missed, and the slots run on the
// viewer's thread.
void BatchPageViewer::start_typeset_render(const BatchPage& page) {
    TypesetRenderWorker* worker = make_typeset_worker_(page);
    const qint64 page_id = page.id;
    connect(worker, &TypesetRenderWorker::done, this, &BatchPageViewer::on_typeset_done);
    connect(worker, &TypesetRenderWorker::failed, this, &BatchPageViewer::on_typeset_failed);
    connect(worker, &QThread::finished, this, [this, page_id, worker] { on_typeset_finished(page_id, worker); });
    // Entered in both the map and the queue before the start is tried, since the running count
    // relies on each queued id having a map entry.
    typeset_workers_[page_id] = worker;
    typeset_waiting_.push_back(page_id);
    start_waiting_renders();
}

// With 5 workers in the map and 3 of them waiting, 2 are running.
int BatchPageViewer::typeset_renders_running() const { return int(typeset_workers_.size() - typeset_waiting_.size()); }

// Called when a render is queued and when one ends. With a limit of 1 and page 7 rendering, visits
// to pages 8 and 9 queue both; once 7 ends, 8 is dropped because it is no longer current, and 9
// starts.
void BatchPageViewer::start_waiting_renders() {
    while (!typeset_waiting_.empty() && typeset_renders_running() < render_limit_) {
        const qint64 page_id = typeset_waiting_.front();
        typeset_waiting_.pop_front();
        auto it = typeset_workers_.find(page_id);
        if (it == typeset_workers_.end()) continue;
        // A queued worker's thread was never started, so it can be deleted on the spot, and its
        // entry must go here because no finished signal will come to remove it.
        if (!current_page_ || current_page_->id != page_id) {
            // Left behind while it waited; the next refresh of its page
            // starts it again.
            delete it->second;
            typeset_workers_.erase(it);
            continue;
        }
        it->second->start();
    }
}

// The image is cached even if the user has moved on, so returning to the page needs no new render
// while the entry is kept.
void BatchPageViewer::on_typeset_done(qint64 page_id, const QImage& image) {
    typeset_cache_.put(page_id, image);
    if (!current_page_ || current_page_->id != page_id) return;
    typeset_label_->setText(QString());
    typeset_label_->setPixmap(QPixmap::fromImage(image));
}

// Nothing is cached for a failure, so a later refresh of the page, once this worker is gone, tries
// again.
void BatchPageViewer::on_typeset_failed(qint64 page_id, const QString& message) {
    if (!current_page_ || current_page_->id != page_id) return;
    show_typeset_text(QStringLiteral("Couldn't render this page: ") + message);
}

void BatchPageViewer::on_typeset_finished(qint64 page_id, TypesetRenderWorker* worker) {
    // Only the viewer's own: one handed over at close belongs to the parking.
    auto it = typeset_workers_.find(page_id);
    // The pointer is compared as well as the id, because the page's entry may be gone or hold
    // another worker by the time this signal is handled.
    if (it != typeset_workers_.end() && it->second == worker) {
        it->second->deleteLater();
        typeset_workers_.erase(it);
    }
    // After the erase, so the slot just freed is already counted as free.
    start_waiting_renders();
}

}  // namespace sorvane::manga
