#pragma once

#include <QString>
#include <QStringList>

#include "core/error.h"
#include "core/ordered_map.h"
#include "core/paths.h"

// Optional add-ons installed after the program: each into a prefix folder of
// its own under the add-ons folder, by the package installer that the add-on
// runtime (shipped in the installation folder) runs. A development run from a
// source checkout uses the development Python environment instead.
namespace sorvane::core {

inline constexpr char PADDLE[] = "paddle";
inline constexpr char GPU[] = "gpu";

struct Addon {
    QString key;
    // The folder whose presence in the add-on's site_dir marks it installed,
    // and the component a development run looks up instead.
    QString probe;
    bool operator==(const Addon&) const = default;
};

// Every add-on, in activation order: "paddle", then "gpu".
extern const OrderedMap<Addon> ADDONS;

// A key that is not in ADDONS.
class UnknownAddonError : public Error {
public:
    using Error::Error;
};

// The add-on runtime executable is not there (every packaged Linux build).
class AddonRuntimeNotFoundError : public Error {
public:
    using Error::Error;
};

// The development environment could not be asked whether a component exists.
class AddonLookupError : public Error {
public:
    using Error::Error;
};

// Folders; nothing here creates one. The environment is read at every call.
QString addons_dir();
QString prefix_dir(const QString& key);
QString site_dir(const QString& key);
QString runtime_dir();
QString runtime_python();

bool is_installed(const QString& key);

// Makes installed add-ons visible to child processes: each add-on's package
// folder goes at the end of PYTHONPATH, its library folders in front of
// LD_LIBRARY_PATH. Only in the packaged build; called once at start.
void activate();

// The package installer's short name, as its failure texts name it.
inline constexpr char kPackageInstallerName[] = "pip";

// The command (program first) that installs `packages` into the development
// environment, without a prefix.
QStringList dev_install_command(const QStringList& packages);

// The command (program first) that installs `packages` for the add-on `key`.
// Throws AddonRuntimeNotFoundError in the packaged build without the runtime.
QStringList pip_install_command(const QString& key, const QStringList& packages);

namespace detail {
// The folders inside an add-on's package folder that hold shared libraries
// its packages load by name; only existing ones.
QStringList dll_dirs(const QString& site);
// The development environment's Python: python3 on PATH.
QString dev_python();
}  // namespace detail

}  // namespace sorvane::core
