#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "app/login_step.h"

// The GUI branch of start-up: one instance per user session, the styled
// application object, the tray check, the login step, then the tray
// controller and the event loop.
namespace sorvane::app {

// A settings file that cannot be used at start, as the user is told of it.
struct SettingsTrouble {
    QString path;
    QString problem;  // the error's own text
    bool damaged = false;  // read, but holding no settings; else it cannot be read
    bool can_start_over = false;  // it can be moved aside for the defaults
};

struct MainOptions {
    // Whether a system tray is there; the toolkit's answer when empty.
    std::function<bool()> tray_available;
    // The login step; the account subsystem's when empty.
    std::optional<LoginStep> login;
    // Asked when the settings file cannot be used: true to set it aside and
    // start with defaults (only when it can be moved), false to quit. A
    // dialog when empty.
    std::function<bool(const SettingsTrouble& trouble)> start_over_unusable_settings;
    // Ends the process on the spot when a parked worker still runs after
    // the wait at quit (the program passes std::_Exit); without it (tests
    // run many mains in one process) the wait only returns.
    void (*end_process)(int) = nullptr;
};

// Returns the exit code: 0 for a second instance, a declined login or a quit
// over unusable settings, 1 with no system tray, else the event loop's code.
// Errors reach the caller.
int main(int& argc, char** argv, const MainOptions& options = {});

namespace detail {

// The single-instance lock: "Sorvane2SingleInstanceMutex" with the value of
// SORVANE2_INSTANCE_SUFFIX (made file-name safe) and ".lock", in the user's
// runtime folder; fixed on first use. Empty when there is no runtime folder.
QString single_instance_lock_path();
QString lock_file_path(const QString& runtime_dir, const QString& suffix);

// The suffix as file-name characters: letters, digits, '-' and '_' stay,
// every other byte of its UTF-8 form becomes "%XX", so distinct suffixes
// stay distinct and none can leave the folder.
QString safe_instance_suffix(const QString& suffix);

// True when this process may go on as the only instance (also when the lock
// can't be made at all). Once taken, the lock is held until the process ends.
bool acquire_single_instance_lock();

// The dialog about a settings file that cannot be used: names the file and
// the problem, and offers "Start with Defaults" (true) when it can be moved
// aside, and "Quit" (false).
bool ask_start_over_unusable_settings(const SettingsTrouble& trouble);

// Shows the already-running balloon for about half a second when a tray is
// there; returns at once otherwise.
void notify_already_running(int& argc, char** argv, const std::function<bool()>& tray_available);

}  // namespace detail
}  // namespace sorvane::app
