#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>

#include "lookup/breakdown_widget.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;

namespace sorvane::core {
struct Config;
}

namespace sorvane::lookup {

// The small frameless tool window that shows one lookup: a text line with the
// looked-up text above a ResultPanel. It opens beside the point the lookup
// came from, stays in the topmost band while pinned (it is pinned when it
// opens), can be dragged by its header, searched again from its text line and
// closed with its close button or Escape. GUI thread only.
class LookupPopup : public QWidget {
    Q_OBJECT
public:
    // Builds, loads and positions the popup without showing it. Without an
    // anchor the popup opens by the mouse cursor. `screenshot` is handed to
    // the panel at every load. `on_settings_saved` runs after a completed
    // save of the Settings dialog opened from the popup.
    LookupPopup(core::Config& cfg, const QString& sentence, QWidget* parent = nullptr,
                std::function<void()> on_settings_saved = {}, std::optional<QPoint> anchor_pos = std::nullopt,
                std::optional<QPixmap> screenshot = std::nullopt,
                const PanelServices& services = PanelServices::installed());

    // Runs the Settings dialog modally over `parent` (this popup) with the
    // popup's `on_settings_saved`; the dialog lives in a layer above.
    using SettingsOpener = std::function<void(QWidget* parent, const std::function<void()>& on_saved)>;
    void set_settings_opener(SettingsOpener opener) { settings_opener_ = std::move(opener); }
    QPushButton* settings_button() const { return settings_btn_; }

    void set_anki_status(bool available);
    void refresh_theme();
    // Puts a pinned, visible popup back into the topmost band; otherwise
    // nothing. Meant to be called periodically.
    void reassert_topmost();

    bool is_pinned() const { return pinned_; }
    ResultPanel* panel() const { return panel_; }

signals:
    // The popup closed (it is hidden, not deleted); the argument is itself.
    void closed(sorvane::lookup::LookupPopup* popup);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void position_near(const QPoint& anchor);
    void toggle_pin(bool checked);
    void open_settings();
    void on_search();
    void header_mouse_press(QMouseEvent* event);
    void header_mouse_move(QMouseEvent* event);

    core::Config& cfg_;
    std::function<void()> on_settings_saved_;
    SettingsOpener settings_opener_;
    QPushButton* settings_btn_ = nullptr;
    std::optional<QPixmap> screenshot_;
    bool pinned_ = true;
    std::optional<QPoint> drag_offset_;
    QFrame* header_ = nullptr;
    QPushButton* pin_btn_ = nullptr;
    QLineEdit* input_ = nullptr;
    QLabel* input_notice_ = nullptr;  // why the line's text was not looked up
    ResultPanel* panel_ = nullptr;
};

namespace detail {

// Where a popup of `size` opens for `anchor`: the anchor plus the offsets,
// clamped into `work_area` so that its right and bottom edges end at least one
// pixel inside it, and its left and top edges never leave it (those win when
// the popup is bigger than the area). Without a work area the point is not
// clamped.
QPoint popup_position(const QPoint& anchor, const QSize& size, int offset_x, int offset_y,
                      const std::optional<QRect>& work_area);

// The work area to clamp into for `anchor`: that of the screen holding the
// anchor itself, else the primary screen's; none when there is no screen.
std::optional<QRect> work_area_for(const QPoint& anchor);

}  // namespace detail

}  // namespace sorvane::lookup
