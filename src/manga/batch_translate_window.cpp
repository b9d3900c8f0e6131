#include "manga/batch_translate_window.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTextBrowser>
#include <QThread>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <deque>
#include <future>
#include <memory>

#include "core/counted.h"
#include "core/errorlog.h"
#include "core/file_error.h"
#include "core/addons.h"
#include "core/guarded_thread.h"
#include "core/numeric.h"
#include "core/paths.h"
#include "core/thread_parking.h"
#include "manga/batch_scan_worker.h"
#include "manga/manga_render.h"
#include "manga/page_text.h"
#include "manga/page_view.h"
#include "manga/typeset_worker.h"
#include "recognition/ocr.h"
#include "ui/message_box.h"
#include "ui/theme.h"
#include "ui/window_geometry.h"

namespace sorvane::manga {
namespace {

namespace archive = stores::batch_archive;
using archive::BatchJob;
using archive::BatchPage;

const QString kGeometryKey = QStringLiteral("batch_translate");
const QString kNoPageText = QStringLiteral("Select a page to see it typeset.");
// How long closing waits for each busy worker before parking it.
constexpr int kCloseWaitMs = 400;

// Runs a handler's body; an error it does not handle is logged like any
// uncaught one and goes no further (never through Qt's signal delivery).
template <class Fn>
void guarded(Fn&& fn) {
    try {
        fn();
    } catch (...) {
        core::report_uncaught(std::current_exception(), core::gui_thread_context());
    }
}

std::optional<BatchJob> find_job(qint64 job_id) {
    for (const BatchJob& job : archive::list_jobs())
        if (job.id == job_id) return job;
    return std::nullopt;
}

bool code_point_less(const QString& a, const QString& b) {
    const QList<uint> x = a.toUcs4();
    const QList<uint> y = b.toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

// Compression levels above 1 made pages a little smaller at several times the
// encoding time (Qt maps quality 80-89 to zlib level 1).
constexpr int kExportPngQuality = 85;

// The page with its badges as PNG bytes; empty when the page cannot be read
// or encoded. Runs on a pool thread.
QByteArray export_page_png(const BatchPage& page) {
    QByteArray bytes;
    core::run_guarded(QStringLiteral("Batch export"), [&] {
        const QImage image = render_page_image(page.file_path, page.lines);
        if (image.isNull()) return;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG", kExportPngQuality)) bytes.clear();
    });
    return bytes;
}

// Writes `bytes` to `path` whole or not at all.
bool write_file(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

// "page_001_<stem>.png": at least three digits, the file name less its last
// extension.
QString export_file_name(const BatchPage& page) {
    return QStringLiteral("page_%1_%2.png")
        .arg(page.page_index + 1, 3, 10, QLatin1Char('0'))
        .arg(QFileInfo(page.file_path).completeBaseName());
}

void write_utf8(const QString& path, const QString& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw core::FileError(path, file.errorString());
    const QByteArray bytes = text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit()) throw core::FileError(path, file.errorString());
}

// The folder's last component; a root folder has none and goes by its path.
QString job_display_name(const QString& folder_path) {
    const QString name = QFileInfo(folder_path).fileName();
    return name.isEmpty() ? folder_path : name;
}

QString job_item_text(const BatchJob& job) {
    QString text = job_display_name(job.folder_path) + QStringLiteral("  (") + QString::number(job.completed_pages) +
                   QLatin1Char('/') + QString::number(job.total_pages) + QStringLiteral(" \u2014 ") + job.status +
                   QLatin1Char(')');
    if (job.failed_pages > 0) text += QStringLiteral("  \u2014 ") + QString::number(job.failed_pages) + " failed";
    return text;
}

QString page_item_text(const BatchPage& page) {
    return QStringLiteral("Page ") + QString::number(page.page_index + 1) + QStringLiteral(" \u2014 ") +
           QFileInfo(page.file_path).fileName();
}

QPushButton* make_button(const QString& text, const QString& object_name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(object_name);
    return button;
}

}  // namespace

QStringList page_images(const QString& folder) {
    const QDir dir(folder);
    QStringList names;
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        // A dot that starts or ends the name begins no extension (".png").
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot <= 0 || dot == name.size() - 1) continue;
        if (kImageExtensions.contains(name.mid(dot).toLower())) names.append(name);
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return code_point_less(a.toLower(), b.toLower()); });
    QStringList paths;
    for (const QString& name : names) paths.append(dir.filePath(name));
    return paths;
}

BatchTranslateServices BatchTranslateServices::installed() {
    BatchTranslateServices s;
    s.make_typeset_worker = [](const BatchPage& page) { return new TypesetRenderWorker(page); };
    s.typeset_render_limit = QThread::idealThreadCount();
    s.make_scan_worker = [](qint64 job_id, const QStringList& pages, const core::Config& cfg) {
        return new BatchScanWorker(job_id, pages, cfg);
    };
    s.choose_folder = [](QWidget* parent) {
        return QFileDialog::getExistingDirectory(parent, QStringLiteral("Choose a manga page folder"));
    };
    s.detector_installed = recognition::is_manga_detector_installed;
    s.show_box = [](QWidget* parent, bool warning, const QString& title, const QString& text) {
        QPointer<QMessageBox> box = ui::make_message_box(warning ? QMessageBox::Warning : QMessageBox::Information,
                                                         title, text, QMessageBox::Ok, parent);
        box->exec();
    };
    s.ask_yes_no = [](QWidget* parent, const QString& title, const QString& text) {
        QPointer<QMessageBox> box = ui::make_message_box(QMessageBox::Question, title, text,
                                                         QMessageBox::Yes | QMessageBox::No, parent);
        box->setDefaultButton(QMessageBox::No);
        return box->exec() == QMessageBox::Yes;
    };
    // Through the desktop's own opener (xdg-open), never a shell command.
    s.open_folder = [](const QString& folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    return s;
}

BatchTranslateWindow::BatchTranslateWindow(core::Config& cfg, QWidget* parent, BatchTranslateServices services)
    : QWidget(parent), cfg_(cfg), services_(std::move(services)) {
    setObjectName(QStringLiteral("SorvaneWindow"));
    setWindowTitle(QStringLiteral("sorvane2 \u2014 Batch Translate"));
    ui::window_geometry::restore(this, cfg_, kGeometryKey, 920, 640);
    if (services_.typeset_render_limit < 1) services_.typeset_render_limit = 1;

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(12, 12, 12, 12);
    outer->setSpacing(12);
    auto* left_widget = new QWidget(this);
    left_widget->setFixedWidth(260);
    build_left_column(left_widget);
    auto* right_widget = new QWidget(this);
    build_right_column(right_widget);
    outer->addWidget(left_widget);
    outer->addWidget(right_widget, 1);

    // A job still "running" from an earlier run was cut off; one of this
    // process or of another instance is left alone.
    guarded([] { archive::sweep_interrupted_jobs(); });
    reload_jobs();
}

BatchTranslateWindow::~BatchTranslateWindow() {
    // No thread object may go while its thread runs: what still runs is
    // parked and ends unheard.
    for (auto& [job_id, worker] : workers_) {
        worker->request_stop();
        disconnect(worker, nullptr, this, nullptr);
        core::park_thread(worker);
    }
    workers_.clear();
    for (auto& [page_id, worker] : typeset_workers_) {
        worker->request_stop();
        disconnect(worker, nullptr, this, nullptr);
        core::park_thread(worker);
    }
    typeset_workers_.clear();
    typeset_waiting_.clear();
}

void BatchTranslateWindow::build_left_column(QWidget* left_widget) {
    auto* left = new QVBoxLayout(left_widget);
    add_btn_ = make_button(QStringLiteral("Add Folder\u2026"), QStringLiteral("AddButton"), left_widget);
    left->addWidget(add_btn_);
    connect(add_btn_, &QPushButton::clicked, this, &BatchTranslateWindow::add_folder);

    status_label_ = new QLabel(left_widget);
    status_label_->setObjectName(QStringLiteral("FooterLabel"));
    status_label_->setWordWrap(true);
    left->addWidget(status_label_);

    job_list_ = new QListWidget(left_widget);
    left->addWidget(job_list_, 1);
    connect(job_list_, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* current, QListWidgetItem*) { guarded([&] { on_job_selected(current); }); });

    view_errors_btn_ = make_button(QStringLiteral("View Errors\u2026"), QStringLiteral("AddButton"), left_widget);
    open_output_btn_ =
        make_button(QStringLiteral("Export && Open in Explorer"), QStringLiteral("AddButton"), left_widget);
    delete_job_btn_ = make_button(QStringLiteral("Delete Job"), QStringLiteral("DangerButton"), left_widget);
    for (QPushButton* b : {view_errors_btn_, open_output_btn_, delete_job_btn_}) {
        b->hide();
        left->addWidget(b);
    }
    connect(view_errors_btn_, &QPushButton::clicked, this, &BatchTranslateWindow::show_errors);
    connect(open_output_btn_, &QPushButton::clicked, this, &BatchTranslateWindow::export_current_job);
    connect(delete_job_btn_, &QPushButton::clicked, this, &BatchTranslateWindow::delete_current_job);

    empty_label_ = new QLabel(QStringLiteral("Add a folder of manga page images to get started."), left_widget);
    empty_label_->setObjectName(QStringLiteral("FooterLabel"));
    empty_label_->setWordWrap(true);
    left->addWidget(empty_label_);
}

void BatchTranslateWindow::build_right_column(QWidget* right_widget) {
    auto* right = new QVBoxLayout(right_widget);
    page_list_ = new QListWidget(right_widget);
    page_list_->setMaximumHeight(110);
    right->addWidget(page_list_);
    connect(page_list_, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* current, QListWidgetItem*) { guarded([&] { on_page_selected(current); }); });

    result_tabs_ = new QTabWidget(right_widget);
    right->addWidget(result_tabs_, 1);

    auto* image_tab = new QWidget(result_tabs_);
    auto* image_layout = new QVBoxLayout(image_tab);
    image_layout->setContentsMargins(0, 0, 0, 0);
    image_layout->setSpacing(6);
    auto* zoom_row = new QHBoxLayout();
    auto* zoom_out_btn = make_button(QStringLiteral("\u2212"), QStringLiteral("AddButton"), image_tab);
    zoom_out_btn->setToolTip(QStringLiteral("Zoom out (Ctrl+scroll also works)"));
    zoom_label_ = new QLabel(QStringLiteral("100%"), image_tab);
    zoom_label_->setAlignment(Qt::AlignCenter);
    zoom_label_->setFixedWidth(48);
    auto* zoom_in_btn = make_button(QStringLiteral("+"), QStringLiteral("AddButton"), image_tab);
    zoom_in_btn->setToolTip(QStringLiteral("Zoom in (Ctrl+scroll also works)"));
    auto* fit_btn = make_button(QStringLiteral("Fit"), QStringLiteral("AddButton"), image_tab);
    fit_btn->setToolTip(QStringLiteral("Fit the page to the current window size"));
    auto* reset_zoom_btn = make_button(QStringLiteral("100%"), QStringLiteral("AddButton"), image_tab);
    zoom_row->addWidget(zoom_out_btn);
    zoom_row->addWidget(zoom_label_);
    zoom_row->addWidget(zoom_in_btn);
    zoom_row->addWidget(fit_btn);
    zoom_row->addWidget(reset_zoom_btn);
    zoom_row->addStretch(1);
    image_layout->addLayout(zoom_row);

    auto* scroll = new PageScrollArea(image_tab);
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
    typeset_scroll->setWidgetResizable(true);
    typeset_label_ = new QLabel(kNoPageText);
    typeset_label_->setAlignment(Qt::AlignCenter);
    typeset_label_->setWordWrap(true);
    typeset_scroll->setWidget(typeset_label_);
    typeset_layout->addWidget(typeset_scroll);
    result_tabs_->addTab(typeset_tab_, QStringLiteral("Typeset"));

    connect(page_view_, &PageView::line_clicked, this,
            [this](const QString& text, const QPoint& global_pos) { emit word_selected(text, global_pos, std::nullopt); });
    connect(page_view_, &PageView::zoom_changed, this, [this](double zoom) {
        zoom_label_->setText(QString::number(core::round_half_even(zoom * 100.0)) + QLatin1Char('%'));
    });
    connect(zoom_out_btn, &QPushButton::clicked, page_view_, &PageView::zoom_out);
    connect(zoom_in_btn, &QPushButton::clicked, page_view_, &PageView::zoom_in);
    connect(fit_btn, &QPushButton::clicked, page_view_, &PageView::zoom_fit);
    connect(reset_zoom_btn, &QPushButton::clicked, page_view_, &PageView::zoom_reset);
    // After all three tabs exist, so building them runs no handler.
    connect(result_tabs_, &QTabWidget::currentChanged, this, [this](int) { guarded([this] { refresh_typeset_view(); }); });
}

void BatchTranslateWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    ui::theme::apply_titlebar(this);
}

void BatchTranslateWindow::reload_jobs() {
    const std::optional<qint64> reselect = current_job_id_;
    const std::vector<BatchJob> jobs = archive::list_jobs();
    {
        // Restoring the selection is not a new selection: no handler runs.
        const QSignalBlocker blocker(job_list_);
        job_list_->clear();
        for (const BatchJob& job : jobs) {
            auto* item = new QListWidgetItem(job_item_text(job));
            item->setData(Qt::UserRole, job.id);
            job_list_->addItem(item);
            if (reselect && job.id == *reselect) job_list_->setCurrentItem(item);
        }
    }
    empty_label_->setVisible(job_list_->count() == 0);
    update_job_buttons();
}

void BatchTranslateWindow::update_job_buttons() {
    std::optional<BatchJob> selected;
    if (current_job_id_) {
        for (const BatchJob& job : archive::list_jobs()) {
            if (job.id == *current_job_id_) {
                selected = job;
                break;
            }
        }
    }
    view_errors_btn_->setVisible(selected && selected->failed_pages > 0);
    open_output_btn_->setVisible(selected && selected->completed_pages > 0);
    delete_job_btn_->setVisible(selected.has_value());
}

void BatchTranslateWindow::on_job_selected(QListWidgetItem* current) {
    if (!current) {
        clear_job_views();
        for (QPushButton* b : {view_errors_btn_, open_output_btn_, delete_job_btn_}) b->hide();
        return;
    }
    current_job_id_ = current->data(Qt::UserRole).toLongLong();
    reload_pages(*current_job_id_);
    update_job_buttons();
}

void BatchTranslateWindow::clear_job_views() {
    current_job_id_.reset();
    page_list_->clear();  // unblocked: a selected page is let go through its handler
    page_view_->clear_page();
    transcript_->clear();
}

void BatchTranslateWindow::reload_pages(qint64 job_id) {
    const int row = page_list_->currentRow();
    const std::vector<BatchPage> pages = archive::list_pages(job_id);
    {
        const QSignalBlocker blocker(page_list_);
        page_list_->clear();
        for (const BatchPage& page : pages) {
            auto* item = new QListWidgetItem(page_item_text(page));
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

void BatchTranslateWindow::on_page_selected(QListWidgetItem* current) {
    if (!current) {
        current_page_.reset();
        page_view_->clear_page();
        transcript_->clear();
        show_typeset_text(kNoPageText);
        return;
    }
    current_page_ = current->data(Qt::UserRole).value<BatchPage>();
    page_view_->set_page(current_page_->file_path, current_page_->lines);
    transcript_->setHtml(transcript_html(current_page_->lines));
    refresh_typeset_view();
}

void BatchTranslateWindow::show_typeset_text(const QString& text) {
    typeset_label_->setPixmap(QPixmap());
    typeset_label_->setText(text);
}

void BatchTranslateWindow::refresh_typeset_view() {
    if (!current_page_ || result_tabs_->currentWidget() != typeset_tab_) return;
    if (std::optional<QImage> cached = typeset_cache_.take_look(current_page_->id)) {
        typeset_label_->setText(QString());
        typeset_label_->setPixmap(QPixmap::fromImage(*cached));
        return;
    }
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

void BatchTranslateWindow::start_typeset_render(const BatchPage& page) {
    TypesetRenderWorker* worker = services_.make_typeset_worker(page);
    const qint64 page_id = page.id;
    connect(worker, &TypesetRenderWorker::done, this, &BatchTranslateWindow::on_typeset_done);
    connect(worker, &TypesetRenderWorker::failed, this, &BatchTranslateWindow::on_typeset_failed);
    connect(worker, &QThread::finished, this, [this, page_id, worker] { on_typeset_finished(page_id, worker); });
    typeset_workers_[page_id] = worker;
    typeset_waiting_.push_back(page_id);
    start_waiting_renders();
}

int BatchTranslateWindow::typeset_renders_running() const {
    return int(typeset_workers_.size() - typeset_waiting_.size());
}

void BatchTranslateWindow::start_waiting_renders() {
    while (!typeset_waiting_.empty() && typeset_renders_running() < services_.typeset_render_limit) {
        const qint64 page_id = typeset_waiting_.front();
        typeset_waiting_.pop_front();
        auto it = typeset_workers_.find(page_id);
        if (it == typeset_workers_.end()) continue;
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

void BatchTranslateWindow::on_typeset_done(qint64 page_id, const QImage& image) {
    typeset_cache_.put(page_id, image);
    if (!current_page_ || current_page_->id != page_id) return;
    typeset_label_->setText(QString());
    typeset_label_->setPixmap(QPixmap::fromImage(image));
}

void BatchTranslateWindow::on_typeset_failed(qint64 page_id, const QString& message) {
    if (!current_page_ || current_page_->id != page_id) return;
    show_typeset_text(QStringLiteral("Couldn't render this page: ") + message);
}

void BatchTranslateWindow::on_typeset_finished(qint64 page_id, TypesetRenderWorker* worker) {
    // Only the window's own: one handed over at close belongs to the parking.
    auto it = typeset_workers_.find(page_id);
    if (it != typeset_workers_.end() && it->second == worker) {
        it->second->deleteLater();
        typeset_workers_.erase(it);
    }
    start_waiting_renders();
}

void BatchTranslateWindow::add_folder() {
    guarded([this] {
        const QString folder = services_.choose_folder(this);
        if (folder.isEmpty()) return;
        // A job needs both; neither comes from a package of this system.
        if (!services_.detector_installed()) {
            services_.show_box(this, true, QStringLiteral("Manga detector missing"),
                               core::engine_unavailable_text(QString::fromLatin1(core::MANGA_DETECTOR_ENGINE)));
            return;
        }
        if (!core::has_engine_component(QString::fromLatin1(core::MANGA_OCR_ENGINE))) {
            services_.show_box(this, true, QStringLiteral("Manga OCR missing"),
                               core::engine_unavailable_text(QString::fromLatin1(core::MANGA_OCR_ENGINE)));
            return;
        }
        const QStringList pages = page_images(folder);
        if (pages.isEmpty()) {
            services_.show_box(this, false, QStringLiteral("No images found"),
                               QStringLiteral("That folder doesn't contain any image files."));
            return;
        }
        start_job(QDir::toNativeSeparators(folder), pages);
    });
}

void BatchTranslateWindow::start_job(const QString& folder, const QStringList& pages) {
    const QString name = job_display_name(folder);
    const qint64 job_id = archive::create_job(folder, int(pages.size()));
    archive::set_job_status(job_id, archive::STATUS_RUNNING);
    BatchScanWorker* worker = services_.make_scan_worker(job_id, pages, cfg_);
    connect(worker, &BatchScanWorker::page_done, this, [this, job_id, name](int done, int total) {
        guarded([&] { on_page_done(job_id, name, done, total); });
    });
    connect(worker, &BatchScanWorker::page_failed, this, [this, name](int page_index, const QString& message) {
        on_page_failed(name, page_index, message);
    });
    connect(worker, &BatchScanWorker::sync_status, this,
            [this, job_id](const QString& note) { sync_status_by_job_[job_id] = note; });
    connect(worker, &BatchScanWorker::finished_ok, this,
            [this, job_id, name] { guarded([&] { on_job_finished(job_id, name); }); });
    connect(worker, &QThread::finished, this,
            [this, job_id, worker] { guarded([&] { on_job_worker_finished(job_id, worker); }); });
    workers_[job_id] = worker;
    worker->start();
    status_label_->setText(QStringLiteral("Starting ") + name + QStringLiteral("\u2026"));
    reload_jobs();
}

void BatchTranslateWindow::on_page_done(qint64 job_id, const QString& name, int done, int total) {
    status_label_->setText(name + QStringLiteral(": processing page ") + QString::number(done) +
                           QStringLiteral(" of ") + QString::number(total) + QStringLiteral("\u2026"));
    reload_jobs();
    if (current_job_id_ == job_id) reload_pages(job_id);
}

void BatchTranslateWindow::on_page_failed(const QString& name, int page_index, const QString& message) {
    status_label_->setText(name + QStringLiteral(": page ") + QString::number(page_index + 1) +
                           QStringLiteral(" failed \u2014 ") + message);
}

void BatchTranslateWindow::on_job_finished(qint64 job_id, const QString& name) {
    const std::optional<BatchJob> job = find_job(job_id);
    std::optional<QString> note;
    if (auto it = sync_status_by_job_.find(job_id); it != sync_status_by_job_.end()) {
        note = it->second;
        sync_status_by_job_.erase(it);
    }
    if (!job) {
        reload_jobs();
        return;
    }
    QString summary = name + QStringLiteral(": done \u2014 ") + QString::number(job->completed_pages);
    if (job->failed_pages > 0) {
        summary += QStringLiteral(" succeeded, ") + QString::number(job->failed_pages) +
                   QStringLiteral(" failed (see View Errors)");
    } else {
        summary += QStringLiteral(" of ") + core::counted(job->total_pages, QStringLiteral("page"));
    }
    if (note && !note->isEmpty()) summary += QStringLiteral(" \u2014 ") + *note;
    status_label_->setText(summary);
    reload_jobs();
}

void BatchTranslateWindow::on_job_worker_finished(qint64 job_id, BatchScanWorker* worker) {
    // Only the window's own: one handed over at close belongs to the parking.
    if (auto it = workers_.find(job_id); it != workers_.end() && it->second == worker) {
        workers_.erase(it);
        worker->deleteLater();
    }
    sync_status_by_job_.erase(job_id);
}

void BatchTranslateWindow::show_errors() {
    guarded([this] {
        if (!current_job_id_) return;
        const std::vector<archive::PageError> errors = archive::list_page_errors(*current_job_id_);
        if (errors.empty()) return;
        QStringList lines;
        for (const archive::PageError& e : errors)
            lines.append(QStringLiteral("Page %1 (%2): %3")
                             .arg(e.page_index + 1)
                             .arg(QFileInfo(e.file_path).fileName(), e.message));
        services_.show_box(this, true, QStringLiteral("Batch translate errors"), lines.join(QStringLiteral("\n\n")));
    });
}

void BatchTranslateWindow::export_current_job() {
    guarded([this] {
        if (!current_job_id_) return;
        const qint64 job_id = *current_job_id_;
        const std::vector<BatchPage> pages = archive::list_pages(job_id);
        if (pages.empty()) {
            services_.show_box(this, false, QStringLiteral("Nothing to export"),
                               QStringLiteral("This job has no successfully translated pages yet."));
            return;
        }
        const std::optional<BatchJob> job = find_job(job_id);
        const QString folder_name = job ? QFileInfo(job->folder_path).fileName() : QString::number(job_id);
        const QString target =
            QDir(core::batch_output_dir()).filePath(QString::number(job_id) + QLatin1Char('_') + folder_name);
        if (!QDir().mkpath(target) || !QFileInfo(target).isDir())
            throw core::FileError(target, QStringLiteral("the export folder couldn't be created"));

        int written = 0;
        QStringList unwritten;
        // Pages are drawn and encoded on a few threads at once, a bounded
        // number ahead, and written here one after another in page order.
        QThreadPool pool;
        const std::size_t ahead = std::size_t(std::max(1, pool.maxThreadCount()));
        std::deque<std::future<QByteArray>> encoding;
        std::size_t started = 0;
        for (const BatchPage& page : pages) {
            while (started < pages.size() && encoding.size() < ahead) {
                auto task = std::make_shared<std::packaged_task<QByteArray()>>(
                    [&page = pages[started]] { return export_page_png(page); });
                encoding.push_back(task->get_future());
                pool.start([task] { (*task)(); });
                ++started;
            }
            const QByteArray png = encoding.front().get();
            encoding.pop_front();
            if (!png.isEmpty() && write_file(QDir(target).filePath(export_file_name(page)), png)) {
                ++written;
            } else {
                unwritten.append(QStringLiteral("Page %1 (%2): couldn't be written")
                                     .arg(page.page_index + 1)
                                     .arg(QFileInfo(page.file_path).fileName()));
            }
        }
        write_utf8(QDir(target).filePath(QStringLiteral("transcript.txt")), render_transcript_text(folder_name, pages));

        const QString shown = QDir::toNativeSeparators(target);
        status_label_->setText(QStringLiteral("Exported %1 to %2").arg(core::counted(written, QStringLiteral("page")), shown));
        if (!unwritten.isEmpty())
            services_.show_box(this, true, QStringLiteral("Export incomplete"), unwritten.join(QLatin1Char('\n')));
        if (!services_.open_folder(target)) {
            services_.show_box(this, false, QStringLiteral("Exported"),
                               QStringLiteral("Saved %1 to:\n%2\n\nCouldn't open Explorer automatically "
                                              "\u2014 you can navigate there yourself.")
                                   .arg(core::counted(written, QStringLiteral("page")), shown));
        }
    });
}

void BatchTranslateWindow::delete_current_job() {
    guarded([this] {
        if (!current_job_id_) return;
        if (!services_.ask_yes_no(this, QStringLiteral("Delete job"),
                                  QStringLiteral("Delete this job and all its results? This can't be undone.")))
            return;
        const qint64 job_id = *current_job_id_;
        QString name;
        if (auto it = workers_.find(job_id); it != workers_.end()) {
            BatchScanWorker* worker = it->second;
            worker->request_stop();
            disconnect(worker, &BatchScanWorker::page_done, nullptr, nullptr);
            disconnect(worker, &BatchScanWorker::page_failed, nullptr, nullptr);
            disconnect(worker, &BatchScanWorker::finished_ok, nullptr, nullptr);
            // The page it finishes after this goes too, on its own thread
            // as it ends, whether or not the window is still there.
            connect(
                worker, &QThread::finished, worker,
                [job_id] { core::run_guarded(QStringLiteral("batch job"), [job_id] { archive::delete_job(job_id); }); },
                Qt::DirectConnection);
            if (const std::optional<BatchJob> job = find_job(job_id)) name = QFileInfo(job->folder_path).fileName();
        }
        archive::delete_job(job_id);
        clear_job_views();
        if (!name.isEmpty()) status_label_->setText(QStringLiteral("Deleted ") + name);
        reload_jobs();
    });
}

void BatchTranslateWindow::closeEvent(QCloseEvent* event) {
    // Each busy worker gets a short wait; one still busy then is parked and
    // ends unheard (a job's page failures still reach the status line).
    for (auto& [job_id, worker] : workers_) {
        worker->request_stop();
        if (!core::wait_or_park_worker(worker, kCloseWaitMs, {"page_done", "finished_ok"})) core::park_thread(worker);
    }
    workers_.clear();
    for (auto& [page_id, worker] : typeset_workers_) {
        worker->request_stop();
        if (!core::wait_or_park_worker(worker, kCloseWaitMs, {"done", "failed"})) core::park_thread(worker);
    }
    typeset_workers_.clear();
    typeset_waiting_.clear();
    guarded([this] { ui::window_geometry::save(this, cfg_, kGeometryKey); });
    QWidget::closeEvent(event);
}

}  // namespace sorvane::manga
