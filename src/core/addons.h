#pragma once

#include <QString>
#include <QStringList>

#include "core/error.h"
#include "core/ordered_map.h"
#include "core/paths.h"

// Optional add-ons installed after the program: each into a prefix folder of
// its own under the add-ons folder, by the package installer that the add-on
// runtime (shipped in the installation folder, or a development run's
// python3) runs. This program is no Python process: an add-on's files only
// serve an engine component built into it, so an add-on counts as installed
// only when this build has that component and the files are in place.
namespace sorvane::core {

inline constexpr char PADDLE[] = "paddle";
inline constexpr char GPU[] = "gpu";

// Engines a build may lack, by key: the ones that run from optional files,
// and the ones whose component or model no package of this system ships.
inline constexpr char PADDLE_ENGINE[] = "paddle";
inline constexpr char OFFLINE_TRANSLATION_ENGINE[] = "offline_translation";
inline constexpr char SPEECH_ENGINE[] = "speech";
inline constexpr char MANGA_OCR_ENGINE[] = "manga_ocr";
inline constexpr char MANGA_DETECTOR_ENGINE[] = "manga_detector";
inline constexpr char SPEECH_SYNTHESIS_ENGINE[] = "speech_synthesis";

// How messages name an engine ("Paddle OCR"); the key itself when unknown.
QString engine_name(const QString& engine);

struct Addon {
    QString key;
    // The folder whose presence in the add-on's site_dir marks it installed.
    QString probe;
    // The engine whose component runs the add-on's files.
    QString engine;
    bool operator==(const Addon&) const = default;
};

// Every add-on, in activation order: "paddle", then "gpu".
extern const OrderedMap<Addon> ADDONS;

// The add-on runtime executable is not there (every packaged Linux build).
class AddonRuntimeNotFoundError : public Error {
public:
    using Error::Error;
};

// This build has no component for the engine: "<engine> is not included in
// this build."
class EngineUnavailableError : public Error {
public:
    using Error::Error;
};

// Engine components built into this program, by engine key. The layer that
// binds a component declares it (tests declare their fakes); none is
// declared on a system that ships no engine. has_engine_component is the
// one answer to "is this engine part of this build": whatever would offer,
// start or blame an engine asks it.
void set_engine_component(const QString& engine, bool present);
bool has_engine_component(const QString& engine);

// "<engine> is not included in this build.": what a control that would use
// the engine says as its tooltip, and what a job that needs it fails with.
QString engine_unavailable_text(const QString& engine);

// Throws EngineUnavailableError when the engine has no component. Call it
// before starting an installer: without a component nothing could use what
// it installs.
void require_engine_component(const QString& engine);

// Folders; nothing here creates one. The environment is read at every call.
QString addons_dir();
QString prefix_dir(const QString& key);
// The package folder that an install with the prefix made on this system:
// "<prefix>/lib/python3.N/site-packages" (the highest N when there are
// several); empty when there is none.
QString site_dir(const QString& key);
QString runtime_dir();
QString runtime_python();

// Whether the add-on `key` is installed: this build has its engine component
// and its probe folder is in its site_dir. Looks only at the file system
// (never starts a process, so it is cheap on the GUI thread), caches
// nothing and never throws; a key that is not in ADDONS is not installed.
bool is_installed(const QString& key) noexcept;

// Makes installed add-ons visible to child processes: each add-on's package
// folder goes at the end of PYTHONPATH, its library folders in front of
// LD_LIBRARY_PATH. Called once at start.
void activate();

// The package installer's short name, as its failure texts name it.
inline constexpr char kPackageInstallerName[] = "pip";

// The command (program first) that installs `packages` into the prefix of
// `key`: the add-on runtime in the packaged build, python3 from PATH in a
// development run; never into that Python's own environment. Throws
// AddonRuntimeNotFoundError in the packaged build without the runtime.
QStringList pip_install_command(const QString& key, const QStringList& packages);

namespace detail {
// The folders inside an add-on's package folder that hold shared libraries
// its packages load by name ("paddle/libs", "nvidia/<package>/lib"); only
// existing ones.
QStringList dll_dirs(const QString& site);
// A development run's Python: python3 on PATH.
QString dev_python();
}  // namespace detail

}  // namespace sorvane::core
