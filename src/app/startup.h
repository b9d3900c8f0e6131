#pragma once

#include <QString>

#include "core/error.h"

// Start with the session: an XDG autostart entry "Sorvane2.desktop" in the
// user's autostart folder. Whether the program starts at logon is exactly
// whether that file exists; it is not kept in Config.
namespace sorvane::app::startup {

// The autostart folder could not be read or written.
class StartupError : public Error {
public:
    using Error::Error;
};

// Whether the entry exists, whatever it holds. A missing folder or file gives
// false; any other failure to look throws StartupError.
bool is_enabled();

// Writes the entry with the running executable's launch command when true
// (replacing what was there), removes it when false (a missing entry is
// fine). Throws StartupError when the entry can't be written or removed.
void set_enabled(bool enabled);

namespace detail {

inline constexpr char ENTRY_FILE_NAME[] = "Sorvane2.desktop";

// $XDG_CONFIG_HOME/autostart, or ~/.config/autostart.
QString autostart_dir();
QString entry_path();

// The running executable's path as one quoted Exec argument.
QString launch_command();

// One argument of a desktop entry's Exec value: always in double quotes,
// with the quoting and value escapes applied, so any path comes back as
// exactly itself.
QString quote_exec_argument(const QString& argument);

// The whole entry file for an Exec value.
QByteArray entry_text(const QString& exec);

}  // namespace detail
}  // namespace sorvane::app::startup
