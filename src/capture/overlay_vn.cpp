// The dialogue box of the VN sub-mode: marked by a drag, watched for
// changes and scanned again once they settle.
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <exception>

#include "capture/click_overlay.h"
#include "core/counted.h"
#include "core/config.h"
#include "platform/winapi.h"

namespace sorvane::capture {
namespace {

constexpr int kMinWatchIntervalMs = 200;
constexpr int kClickThroughIntervalMs = 200;

// A failed tick is reported on the console and the next one starts afresh.
template <class Body>
void guarded_tick(const char* what, Body&& body) {
    try {
        body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "capture overlay %s failed: %s\n", what, e.what());
    } catch (...) {
        std::fprintf(stderr, "capture overlay %s failed\n", what);
    }
}

QTimer* timer_for(QObject* owner, QTimer*& timer, std::function<void()> tick) {
    if (!timer) {
        timer = new QTimer(owner);
        QObject::connect(timer, &QTimer::timeout, owner, std::move(tick));
    }
    return timer;
}

}  // namespace

void ClickLookupOverlay::handle_vn_drag(const QRect& drag_rect) {
    vn_rect_ = drag_rect;
    const BoxCapture capture = capture_box(drag_rect);
    vn_last_capture_ = capture.box;
    run_ocr_scan(capture.grab,
                 QStringLiteral("Scanning dialogue box (") + QString::number(drag_rect.width()) + QChar(0x00D7) +
                     QString::number(drag_rect.height()) + QStringLiteral(")..."),
                 drag_rect.topLeft(), capture.keep);
    start_vn_click_through_timer();
    if (cfg_.click_lookup_vn_auto_refresh) start_vn_timer();
}

void ClickLookupOverlay::start_vn_timer() {
    timer_for(this, vn_timer_, [this] { poll_vn(); })
        ->start(std::max(kMinWatchIntervalMs, cfg_.click_lookup_vn_refresh_interval_ms));
}

void ClickLookupOverlay::stop_vn_timer() {
    if (vn_timer_) vn_timer_->stop();
}

void ClickLookupOverlay::start_vn_click_through_timer() {
    timer_for(this, vn_click_through_timer_, [this] { poll_vn_click_through(); })->start(kClickThroughIntervalMs);
}

void ClickLookupOverlay::stop_vn_click_through_timer() {
    if (vn_click_through_timer_) vn_click_through_timer_->stop();
}

void ClickLookupOverlay::clear_vn_region() {
    vn_rect_.reset();
    vn_last_capture_.reset();
    vn_pending_capture_.reset();
    vn_change_detected_at_.reset();
    stop_vn_timer();
    stop_vn_click_through_timer();
    stop_worker(vn_translate_worker_);
    // A result it queued before it ended must not bring the caption back.
    vn_translate_worker_ = nullptr;
    vn_region_translation_.reset();
    // The next drag must reach the overlay.
    end_click_through();
}

void ClickLookupOverlay::poll_vn_click_through() {
    if (!vn_rect_ || !isVisible()) return;
    guarded_tick("click-through tick", [this] { update_click_through(); });
}

void ClickLookupOverlay::poll_vn() {
    // While attached, a hidden overlay means the game is not in front:
    // whatever lies at the box's place now is not its dialogue.
    if (!vn_rect_ || !isVisible()) return;
    guarded_tick("dialogue watch tick", [this] {
        const QRect box = *vn_rect_;
        const BoxCapture capture = capture_box(box);
        const QImage& image = capture.box;
        if (vn_last_capture_ && image == *vn_last_capture_) {
            // Back to what was scanned: a change that did not settle is
            // forgotten.
            vn_pending_capture_.reset();
            vn_change_detected_at_.reset();
            return;
        }
        const double now = services_.clock();
        if (!vn_pending_capture_ || image != *vn_pending_capture_) {
            vn_pending_capture_ = image;
            vn_change_detected_at_ = now;
            return;
        }
        const double settle = std::max(0, cfg_.click_lookup_vn_settle_delay_ms) / 1000.0;
        if (now - vn_change_detected_at_.value_or(now) < settle) return;
        vn_last_capture_ = image;
        vn_pending_capture_.reset();
        vn_change_detected_at_.reset();
        run_ocr_scan(capture.grab, QStringLiteral("Dialogue changed — scanning..."), box.topLeft(), capture.keep);
    });
}

void ClickLookupOverlay::start_vn_region_translation(const QList<recognition::OcrLine>& lines) {
    stop_worker(vn_translate_worker_);
    // Blank lines are left out; the others go as they were read.
    QStringList kept;
    int word_count = 0;
    for (const recognition::OcrLine& line : lines) {
        if (!line.text.trimmed().isEmpty()) kept.append(line.text);
        word_count += int(line_word_targets(line, services_.tokenize).size());
    }
    const QString combined = kept.join(u'\n');
    if (combined.isEmpty()) {
        vn_region_translation_.reset();
        set_status(QStringLiteral("No text found in the dialogue box"));
        update();
        return;
    }
    set_status(core::counted(word_count, QStringLiteral("word")) + QStringLiteral(" found — translating..."));
    auto* worker = new_text_translate_worker(combined, cfg_, services_);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Only the box's current translation may write the caption.
    connect(worker, &services::TranslateWorker::done, this, [this, worker](const QString& text) {
        if (vn_translate_worker_ == worker) on_vn_region_translated(text);
    });
    connect(worker, &services::TranslateWorker::failed, this, [this, worker](const QString& message) {
        if (vn_translate_worker_ == worker) on_vn_region_translate_failed(message);
    });
    vn_translate_worker_ = worker;
    worker->start();
}

void ClickLookupOverlay::on_vn_region_translated(const QString& text) {
    vn_region_translation_ = text;
    set_status(QStringLiteral("Translated"));
    update();
}

void ClickLookupOverlay::on_vn_region_translate_failed(const QString& message) {
    vn_region_translation_ = QStringLiteral("(translation failed: ") + message + QStringLiteral(")");
    show_translation_failure(message);
    update();
}

}  // namespace sorvane::capture
