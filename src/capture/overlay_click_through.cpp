// Click-through: in the Watch and VN sub-modes a click that lands on
// neither a word nor the toolbar goes to the game below. Where the window
// system can shape input, the words and the toolbar keep taking the mouse
// while the rest lets it through; elsewhere the whole window does, so the
// cursor is also read on a timer and compared with the word boxes.
#include "capture/click_overlay.h"
#include "platform/winapi.h"

namespace sorvane::capture {
namespace {

constexpr int kWordMargin = 4;

}  // namespace

void ClickLookupOverlay::update_click_through() {
    // The toolbar and the words take the mouse even between two ticks: a
    // click right after the pointer arrives must not reach the game below.
    QRegion keep = toolbar_rect();
    for (const ClickTarget& target : std::as_const(targets_))
        keep += target.rect.adjusted(-kWordMargin, -kWordMargin, kWordMargin, kWordMargin);
    const qreal ratio = devicePixelRatioF();
    QRegion native;
    for (const QRect& r : keep)
        native += QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio).toAlignedRect();
    platform::set_click_through_keep(window_handle(), native);

    bool inside = false;
    if (const std::optional<QPoint> cursor = platform::get_cursor_pos_qt()) inside = keep.contains(mapFromGlobal(*cursor));
    const bool transparent = !inside;
    if (transparent == click_through_active_) return;
    // Always the overlay's own window, never the attached game's.
    platform::set_click_through(window_handle(), transparent);
    click_through_active_ = transparent;
    if (transparent) {
        // No mouse moves arrive from now on to take a highlight away.
        hover_index_.reset();
        update();
    }
}

}  // namespace sorvane::capture
