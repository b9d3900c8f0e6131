#pragma once

#include <QString>

class QWidget;

namespace sorvane::core {
struct Config;
}

namespace sorvane::ui {

// Per-window size memory, kept in Config::window_geometry under a short key.
namespace window_geometry {

// Resizes `widget` to the remembered size of `key`, or to the default.
void restore(QWidget* widget, const core::Config& cfg, const QString& key, int default_width, int default_height);

// Remembers the widget's current size under `key` and saves the settings.
// A failed save is passed to the caller; the size stays in memory.
void save(QWidget* widget, core::Config& cfg, const QString& key);

// The frame a window manager usually adds, for placing a window before its
// first show.
inline constexpr int kTitleBar = 30;
inline constexpr int kFrameSide = 1;

// Sizes and moves a top-level window so that it and its frame lie inside
// the work area (the screen less its panels) of the screen under the mouse,
// centred there. A window that cannot shrink enough keeps its title bar on
// the screen.
void place_in_work_area(QWidget* widget);

}  // namespace window_geometry
}  // namespace sorvane::ui
