#pragma once

#include <QImage>
#include <QLatin1StringView>
#include <QList>
#include <QMap>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "capture/overlay_services.h"
#include "capture/overlay_workers.h"
#include "capture/word_targets.h"
#include "core/ordered_map.h"
#include "platform/winapi_backend.h"
#include "recognition/ocr.h"

class QLabel;
class QPainter;
class QPushButton;
class QScreen;
class QThread;
class QTimer;

namespace sorvane::core {
struct Config;
}

// The OCR capture overlay: a frameless window over one monitor or one
// attached game window that stays on top and never takes the focus. The user
// clicks or drags over Japanese text shown underneath; the overlay
// recognises it and asks the shell for a lookup popup or translates in place.
namespace sorvane::capture {

// Click modes, the values of Config.click_lookup_mode.
inline constexpr QLatin1StringView DICTIONARY{"dictionary"};
inline constexpr QLatin1StringView TRANSLATOR{"translator"};
// Capture modes, the values of Config.click_lookup_freeze_mode.
inline constexpr QLatin1StringView FROZEN{"frozen"};
inline constexpr QLatin1StringView LIVE{"live"};
// Live sub-modes; never stored.
inline constexpr QLatin1StringView FREE{"free"};
inline constexpr QLatin1StringView WATCH{"watch"};
inline constexpr QLatin1StringView VN{"vn"};

// The box grabbed around a Free Click, in pixels.
inline constexpr QSize LIVE_CAPTURE_SIZE{340, 64};

// A worker that is no longer wanted gets this long to finish before it is
// parked.
inline constexpr int WORKER_STOP_WAIT_MS = 400;

// A Free Click or drag result drawn on the overlay. Shared between the
// result list, its workers' handlers and painting.
struct LiveResult {
    QRect rect;                   // overlay-local
    QString state;                // "pending", then "translated" or "error"
    std::optional<QString> text;  // none until a result arrives
};

class ClickLookupOverlay : public QWidget {
    Q_OBJECT
public:
    // Builds the overlay without showing it. In frozen mode the screenshot is
    // taken and the first scan started here.
    explicit ClickLookupOverlay(core::Config& cfg, QWidget* parent = nullptr,
                                const OverlayServices& services = OverlayServices::installed());
    ~ClickLookupOverlay() override;

    const QString& mode() const { return mode_; }
    // FROZEN or LIVE, fixed for the overlay's life.
    const QString& freeze_mode() const { return freeze_mode_; }
    const QString& engine() const { return engine_; }
    bool is_attached() const { return attached_hwnd_.has_value(); }

    // The shell's toggle: closes as the user's own cancel.
    void request_close();
    // Whether the window picker runs; the shell's Escape then closes it,
    // not the overlay.
    bool picking_window() const { return picking_window_; }
    void close_window_picker();
    // The Scan and Clear actions (toolbar and global hotkeys), live mode only.
    void trigger_scan();
    void trigger_clear();

signals:
    // Asks for a lookup popup: the text, the global point to anchor it at and
    // a screenshot around the word when there is one.
    void word_selected(const QString& text, const QPoint& global_pos, const std::optional<QPixmap>& screenshot);
    // Emitted once by the close handler, after the workers were let go.
    void closed();
    void attachment_changed(bool attached);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The tests reach the private state through this one door.
    friend class OverlayTestAccess;

    // Construction, status, close requests (click_overlay.cpp).
    void set_status(const QString& text);
    void close_explicit();
    platform::WindowHandle window_handle();
    // Writes the settings; a failed write is logged and the caller goes on.
    void save_config();
    // Takes the window out of click-through when it is in it.
    void end_click_through();

    // Toolbar, modes and engines (overlay_toolbar.cpp).
    bool toolbar_on_right() const;
    void layout_controls();
    // Sizes the status line to its text and puts it where the last layout
    // left room for it.
    void place_status();
    QList<QWidget*> toolbar_controls() const;
    QRect toolbar_rect() const;
    void update_mode_button();
    void toggle_mode();
    void update_engine_button();
    void cycle_engine();
    void update_submode_button();
    QString submode_status_text() const;
    void toggle_submode();

    // Grabbing the screen under the overlay (overlay_grab.cpp).
    QPixmap capture_region(std::optional<QRect> rect = std::nullopt);
    // A dialogue box grabbed with room around it, so that glyphs its edges
    // run through are read whole; `box` is the box's own pixels (the change
    // watch compares those) and `keep` is where they lie in `grab`.
    struct BoxCapture {
        QPixmap grab;
        QImage box;
        QRect keep;
    };
    BoxCapture capture_box(const QRect& box);

    // Click-through (overlay_click_through.cpp).
    void update_click_through();

    // Game-window attachment (overlay_attach.cpp).
    void try_auto_reattach();
    void update_attach_button();
    void open_window_picker();
    void detach_window();
    void start_attach_timer();
    void poll_attached_window();

    // Scans and their results (overlay_scans.cpp).
    // `keep`, where given, is the dialogue box inside the capture (capture
    // pixels): the capture is read as one box and cut to it.
    void run_ocr_scan(const QPixmap& capture, const QString& status_text, std::optional<QPoint> offset = std::nullopt,
                      std::optional<QRect> keep = std::nullopt);
    // Stops the scan and line translations and empties their results.
    void reset_scan_results();
    void drop_failed_live_results();
    // Scans the capture on a worker; a null capture fails the scan.
    void start_scan_worker(const QPixmap& capture, std::optional<QPoint> offset, std::optional<QRect> keep = std::nullopt);
    void start_watch_scan();
    void start_frozen_scan();
    // `ratio` is the grab's device pixel ratio: image pixels per overlay pixel.
    void on_scan_done(const QList<recognition::OcrLine>& lines, const QList<ClickTarget>& targets,
                      std::optional<QPoint> offset = std::nullopt, qreal ratio = 1.0);
    void on_scan_failed(const QString& message);

    // The dialogue box of the VN sub-mode (overlay_vn.cpp).
    void handle_vn_drag(const QRect& drag_rect);
    void start_vn_timer();
    void stop_vn_timer();
    void start_vn_click_through_timer();
    void stop_vn_click_through_timer();
    void clear_vn_region();
    void poll_vn_click_through();
    void poll_vn();
    void start_vn_region_translation(const QList<recognition::OcrLine>& lines);
    void on_vn_region_translated(const QString& text);
    void on_vn_region_translate_failed(const QString& message);

    // Painting (overlay_paint.cpp).
    void paint(QPainter& painter);
    // The union of the boxes of one line's words; none without any.
    std::optional<QRect> line_bounds(int line_index) const;
    void draw_caption(QPainter& painter, const QRect& anchor_rect, const QString& text);
    void draw_vn_translation_caption(QPainter& painter, const QRect& region, const QString& text);

    // Lookups, auto-save and inline translation (overlay_lookups.cpp).
    QPixmap context_screenshot(const QRect& rect) const;
    void handle_frozen_click();
    void handle_frozen_drag(const QRect& rect);
    void auto_save(const language::Token& token, const QString& sentence);
    void on_auto_saved(const QString& word);
    void on_auto_save_failed(const QString& message);
    void on_live_ocr_done(const std::shared_ptr<LiveResult>& entry, const QString& text, const QPoint& anchor_global,
                          const QPixmap& screenshot);
    // A missing engine is named; any other failure reads "(nothing found)".
    void on_live_ocr_failed(const std::shared_ptr<LiveResult>& entry, const QString& message, bool engine_missing);
    // Reads a picked region on a worker; its text becomes the entry's result.
    void start_region_ocr(const std::shared_ptr<LiveResult>& entry, const QPixmap& picture,
                          const QPoint& anchor_global);
    void handle_live_click(const QPoint& pos);
    void handle_live_drag(const QRect& rect);
    // `tight_rect` is already in overlay pixels.
    void on_live_scan_done(const std::shared_ptr<LiveResult>& entry, const QString& text,
                           const std::optional<QRect>& tight_rect, const QPixmap& screenshot);
    void request_live_translation(const std::shared_ptr<LiveResult>& entry, const QString& text);
    void on_live_translated(const std::shared_ptr<LiveResult>& entry, const QString& text);
    void on_live_translate_failed(const std::shared_ptr<LiveResult>& entry, const QString& message);
    // "Translation failed: " and the message, the prefix said once.
    void show_translation_failure(const QString& message);
    void request_translation(int line_index, const QString& text);
    void on_line_translated(int line_index, const QString& text);
    void on_line_translate_failed(int line_index, const QString& message);

    // Close and worker release (overlay_close.cpp).
    // Every worker the overlay still holds, in the order they are let go.
    QList<QThread*> held_workers() const;
    void release_workers();
    void stop_worker(QThread* worker);

    // Fields, in the order the constructor sets them. Workers have no parent
    // and delete themselves when their thread ends; the overlay holds them
    // through guarded pointers and lets go of running ones at close.
    OverlayServices services_;
    core::Config& cfg_;
    QString mode_;
    QString freeze_mode_;
    QList<QString> engine_choices_;
    // What the engine switch says of the engines this build lacks.
    QString missing_engines_note_;
    QString engine_;
    QScreen* screen_ = nullptr;
    std::optional<platform::WindowHandle> attached_hwnd_;
    std::optional<qint64> attached_pid_;
    bool explicit_cancel_ = false;
    QTimer* attach_timer_ = nullptr;
    QString live_submode_;
    bool click_through_active_ = false;
    std::optional<QRect> vn_rect_;
    std::optional<QImage> vn_last_capture_;
    std::optional<QImage> vn_pending_capture_;
    std::optional<double> vn_change_detected_at_;
    QTimer* vn_timer_ = nullptr;
    QTimer* vn_click_through_timer_ = nullptr;
    std::optional<QString> vn_region_translation_;
    QPointer<services::TranslateWorker> vn_translate_worker_;
    bool capturing_ = false;
    // What paint passes drew during a capture: an update pending before the
    // grab is painted then too, with the markings left out.
    QRegion painted_while_capturing_;
    // Whether the window system keeps the overlay out of screen captures.
    bool capture_excluded_ = false;
    QList<recognition::OcrLine> lines_;
    QList<ClickTarget> targets_;
    std::optional<int> hover_index_;
    // In the order the translations arrived: the newest caption lies on top.
    core::OrderedMap<QString, int> translations_;
    QMap<int, QPointer<LineTranslateWorker>> translate_workers_;
    QList<QPointer<AutoSaveWorker>> auto_save_workers_;
    QList<std::shared_ptr<LiveResult>> live_results_;
    QList<QPointer<QThread>> live_workers_;
    std::optional<QPoint> drag_origin_;
    QRect drag_rect_;
    QPushButton* mode_btn_ = nullptr;
    QPushButton* engine_btn_ = nullptr;
    QPushButton* attach_btn_ = nullptr;
    QPushButton* submode_btn_ = nullptr;
    QPushButton* scan_btn_ = nullptr;
    QPushButton* clear_btn_ = nullptr;
    QPushButton* close_btn_ = nullptr;
    QLabel* status_label_ = nullptr;
    // Where the layout put the status line: the corner it grows away from
    // (its right edge on the right-hand side, its bottom edge at the bottom)
    // and its widest width; `band` is the height of the row it sits beside,
    // 0 when it sits below or above the rows.
    struct StatusPlace {
        QPoint anchor;
        int max_width = 1;
        bool right = false;
        bool bottom = false;
        int band = 0;
    };
    StatusPlace status_place_;
    std::optional<QPixmap> pixmap_;
    QPointer<ScanWorker> scan_worker_;
    bool closed_emitted_ = false;
    bool picking_window_ = false;
};

}  // namespace sorvane::capture
