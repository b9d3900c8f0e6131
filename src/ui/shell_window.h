#pragma once

#include <QWidget>

// What the shell asks of a window it opened, called by type so that a
// renamed hook fails to compile instead of going quiet at run time.
namespace sorvane::ui {

// Each hook does nothing unless the window overrides it: a window says
// `override` for what it has, and the shell calls every window the same way.
class ShellWindow {
public:
    virtual ~ShellWindow() = default;

    // The theme changed: recolour what the application style sheet can't reach.
    virtual void refresh_theme() {}
    // AnkiConnect became reachable or went away.
    virtual void set_anki_status(bool available) { (void)available; }
    // About to be shown again: re-read what the stores hold.
    virtual void reload() {}
};

// `window`'s hooks, or none when it is not a ShellWindow (or null).
inline ShellWindow* shell_window(QWidget* window) { return dynamic_cast<ShellWindow*>(window); }

}  // namespace sorvane::ui
