// What the capture overlay's offscreen tests share: the door to its private
// state, a scripted window layer and a fixture with fake services.
#pragma once

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <mutex>
#include <vector>

#include "capture/click_overlay.h"
#include "core/addons.h"
#include "core/config.h"
#include "platform/winapi.h"
#include "recognition/ocr.h"

namespace sorvane::capture {

// The one door to the overlay's private state.
class OverlayTestAccess {
public:
    explicit OverlayTestAccess(ClickLookupOverlay& o) : o_(o) {}
    QPushButton* mode_btn() { return o_.mode_btn_; }
    QPushButton* engine_btn() { return o_.engine_btn_; }
    QPushButton* attach_btn() { return o_.attach_btn_; }
    QPushButton* submode_btn() { return o_.submode_btn_; }
    QPushButton* scan_btn() { return o_.scan_btn_; }
    QPushButton* clear_btn() { return o_.clear_btn_; }
    QPushButton* close_btn() { return o_.close_btn_; }
    QLabel* status() { return o_.status_label_; }
    QList<QWidget*> toolbar_controls() { return o_.toolbar_controls(); }
    QRect toolbar_rect() { return o_.toolbar_rect(); }
    void layout() { o_.layout_controls(); }
    void set_status(const QString& text) { o_.set_status(text); }
    QString& live_submode() { return o_.live_submode_; }
    std::optional<QPixmap>& pixmap() { return o_.pixmap_; }
    bool capturing() { return o_.capturing_; }
    QPixmap capture_region(std::optional<QRect> rect) { return o_.capture_region(rect); }
    void update_click_through() { o_.update_click_through(); }
    bool click_through() { return o_.click_through_active_; }
    QList<ClickTarget>& targets() { return o_.targets_; }
    QList<recognition::OcrLine>& lines() { return o_.lines_; }
    QList<std::shared_ptr<LiveResult>>& live_results() { return o_.live_results_; }
    std::optional<int>& hover_index() { return o_.hover_index_; }
    std::optional<platform::WindowHandle> attached_hwnd() { return o_.attached_hwnd_; }
    std::optional<qint64> attached_pid() { return o_.attached_pid_; }
    QTimer* attach_timer() { return o_.attach_timer_; }
    void attach(platform::WindowHandle hwnd) { o_.attached_hwnd_ = hwnd; }
    void forget_pid() { o_.attached_pid_.reset(); }
    void open_window_picker() { o_.open_window_picker(); }
    void poll() { o_.poll_attached_window(); }
    void hold_live_worker(QThread* worker) { o_.live_workers_.append(worker); }
    void on_scan_done(const QList<recognition::OcrLine>& lines, const QList<ClickTarget>& targets,
                      std::optional<QPoint> offset, qreal ratio) {
        o_.on_scan_done(lines, targets, offset, ratio);
    }
    QString& engine() { return o_.engine_; }
    void paint(QPainter& painter) { o_.paint(painter); }
    void set_capturing(bool on) { o_.capturing_ = on; }
    void set_capture_excluded(bool on) { o_.capture_excluded_ = on; }
    QRect& drag_rect() { return o_.drag_rect_; }
    std::optional<QRect>& vn_rect() { return o_.vn_rect_; }
    void stop_worker(QThread* worker) { o_.stop_worker(worker); }
    QString& mode() { return o_.mode_; }
    QTimer* vn_timer() { return o_.vn_timer_; }
    QTimer* vn_click_through_timer() { return o_.vn_click_through_timer_; }
    void poll_vn() { o_.poll_vn(); }
    void poll_vn_click_through() { o_.poll_vn_click_through(); }
    bool vn_change_pending() { return o_.vn_pending_capture_.has_value(); }
    std::optional<QString>& vn_region_translation() { return o_.vn_region_translation_; }
    core::OrderedMap<QString, int>& translations() { return o_.translations_; }
    bool line_in_flight(int line) { return o_.translate_workers_.contains(line); }
    void request_translation(int line, const QString& text) { o_.request_translation(line, text); }
    void reset_scan_results() { o_.reset_scan_results(); }
    void auto_save(const language::Token& token, const QString& sentence) { o_.auto_save(token, sentence); }
    void handle_live_click(const QPoint& pos) { o_.handle_live_click(pos); }
    void handle_live_drag(const QRect& rect) { o_.handle_live_drag(rect); }

private:
    ClickLookupOverlay& o_;
};

namespace testing {

// The window layer: a cursor, an input-style bit per window, whether a
// compositing manager runs, and other programs' windows.
class FakeWindows : public platform::Backend {
public:
    struct Window {
        platform::WindowHandle hwnd;
        QString title;
        qint64 pid;
        QString exe_path;
        QRect rect;
        bool minimized = false;
    };

    std::optional<QPoint> cursor;
    bool compositing = true;
    std::map<platform::WindowHandle, qint32> styles;
    int style_writes = 0;
    std::vector<Window> windows;  // in the window system's order
    std::optional<platform::WindowHandle> foreground;
    // Topmost calls, in order: (window, on).
    std::vector<std::pair<platform::WindowHandle, bool>> topmost_calls;

    std::optional<QPoint> cursor_pos() override { return cursor; }
    bool compositing_active() override { return compositing; }
    qint32 extended_style(platform::WindowHandle h) override { return styles[h]; }
    void set_extended_style(platform::WindowHandle h, qint32 style) override {
        ++style_writes;
        styles[h] = style;
    }
    void set_window_topmost(platform::WindowHandle h, bool on) override { topmost_calls.emplace_back(h, on); }
    // What each click-through window still takes, native pixels.
    std::map<platform::WindowHandle, QRegion> keeps;
    void set_input_keep(platform::WindowHandle h, const QRegion& keep) override { keeps[h] = keep; }
    std::optional<platform::WindowHandle> foreground_window() override { return foreground; }
    std::vector<platform::WindowHandle> top_level_windows() override {
        std::vector<platform::WindowHandle> out;
        for (const Window& w : windows) out.push_back(w.hwnd);
        return out;
    }
    bool is_window_visible(platform::WindowHandle h) override { return find(h) != nullptr; }
    std::set<platform::WindowHandle> desktop_parts;
    bool is_desktop_part(platform::WindowHandle h) override { return desktop_parts.count(h) > 0; }
    QString window_text(platform::WindowHandle h) override { return find(h) ? find(h)->title : QString(); }
    std::optional<qint64> window_process_id(platform::WindowHandle h) override {
        if (const Window* w = find(h)) return w->pid;
        return std::nullopt;
    }
    qint64 own_process_id() override { return 1; }
    QString process_image_path(qint64 pid) override {
        for (const Window& w : windows)
            if (w.pid == pid) return w.exe_path;
        return {};
    }
    std::optional<QRect> window_rect(platform::WindowHandle h) override {
        if (const Window* w = find(h)) return w->rect;
        return std::nullopt;
    }
    bool is_window_iconic(platform::WindowHandle h) override { return find(h) && find(h)->minimized; }

    Window* find(platform::WindowHandle h) {
        for (Window& w : windows)
            if (w.hwnd == h) return &w;
        return nullptr;
    }
    void remove(platform::WindowHandle h) {
        std::erase_if(windows, [h](const Window& w) { return w.hwnd == h; });
    }
};

// Lets a fake on a worker thread wait until the test lets its call go: a
// call waits while its key is held.
class CallGate {
public:
    void hold(const QString& key) {
        std::lock_guard lock(m_);
        held_.insert(key);
    }
    void release(const QString& key) {
        std::lock_guard lock(m_);
        held_.remove(key);
    }
    void release_all() {
        std::lock_guard lock(m_);
        held_.clear();
    }
    void wait(const QString& key) {
        for (;;) {
            {
                std::lock_guard lock(m_);
                if (!held_.contains(key)) return;
            }
            QThread::msleep(5);
        }
    }

private:
    std::mutex m_;
    QSet<QString> held_;
};

// A fake OCR engine for the scan workers, held by the fake itself so a
// parked scan that outlives its test still finds it. Call n waits while
// "scan<n>" is held, then answers the n-th scripted result (the last
// repeats); a first line "!fail" or "!missing" throws the engine's error
// instead. Records are kept under `m`, which fakes built on this one share.
struct HeldScans : CallGate {
    std::mutex m;

    // With `restart`, calls are counted from 0 again.
    void script(const QList<QList<recognition::OcrLine>>& by_call, bool restart = false) {
        std::lock_guard lock(m);
        results_ = by_call;
        if (restart) calls_ = 0;
    }
    // A copy of a record, taken under the lock.
    template <class T>
    T copied(const T& record) {
        std::lock_guard lock(m);
        return record;
    }
    int call_count() { return copied(calls_); }
    int returned_count() { return copied(returned_); }  // scans that have ended
    QList<QSize> scanned_sizes() { return copied(sizes_); }

    QList<recognition::OcrLine> scan(const QImage& image) {
        int call;
        QList<recognition::OcrLine> result;
        {
            std::lock_guard lock(m);
            sizes_.append(image.size());
            call = calls_++;
            if (!results_.isEmpty()) result = results_.value(call, results_.last());
        }
        wait(QStringLiteral("scan%1").arg(call));
        {
            std::lock_guard lock(m);
            ++returned_;
        }
        const QString first = result.isEmpty() ? QString() : result.first().text;
        if (first == "!fail") throw recognition::OcrError("engine down");
        if (first == "!missing") throw recognition::OcrEngineMissingError("Paddle OCR is not included in this build.");
        return result;
    }

private:
    QList<QList<recognition::OcrLine>> results_;  // by call
    QList<QSize> sizes_;                           // of the scanned images
    int calls_ = 0;
    int returned_ = 0;
};

class Overlay : public ::testing::Test {
protected:
    void SetUp() override {
        auto owned = std::make_unique<FakeWindows>();
        windows = owned.get();
        platform::set_backend(std::move(owned));
        services = OverlayServices::installed();
        services.grab = [this](QScreen*, const QRect& rect) {
            grabs.append(rect);
            if (during_grab) during_grab();
            QPixmap shot(rect.size());
            shot.fill(Qt::darkGray);
            return shot;
        };
        // Nothing reaches a real engine or dialog unless a test asks.
        services.scan_lines = [](const QImage&, const QString&, recognition::ScanLayout) { return QList<recognition::OcrLine>(); };
        services.pick_window = [this](const QString& preselect) {
            picker_preselects.append(preselect);
            return picker_answer;
        };
        // Every engine is offered unless a test takes one out of the build.
        set_optional_engines(true);
    }
    void TearDown() override {
        set_optional_engines(false);
        platform::set_backend(nullptr);
    }
    static void set_optional_engines(bool present) {
        for (const char* engine : {core::PADDLE_ENGINE, core::MANGA_OCR_ENGINE})
            core::set_engine_component(QString::fromLatin1(engine), present);
    }

    // A new overlay on `cfg`; deleted with the test unless it closed itself.
    ClickLookupOverlay* make(core::Config& c) {
        auto* overlay = new ClickLookupOverlay(c, nullptr, services);
        overlays.emplace_back(overlay);
        return overlay;
    }
    // A record of the test's own that outlives every overlay made on it.
    core::Config& keep(core::Config c = {}) { return configs.emplace_back(std::move(c)); }

    core::Config cfg;
    FakeWindows* windows = nullptr;
    OverlayServices services;
    QList<QRect> grabs;
    std::function<void()> during_grab;
    std::optional<QString> picker_answer;
    QStringList picker_preselects;
    std::list<core::Config> configs;  // before the overlays: they go first
    std::vector<QPointer<ClickLookupOverlay>> overlays;

public:
    ~Overlay() override {
        for (auto& o : overlays) delete o.data();
    }
};

}  // namespace testing
}  // namespace sorvane::capture
