#include "core/addons.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace sorvane::core {

const OrderedMap<Addon> ADDONS{
    {QString::fromLatin1(PADDLE), Addon{QString::fromLatin1(PADDLE), QStringLiteral("paddleocr")}},
    {QString::fromLatin1(GPU), Addon{QString::fromLatin1(GPU), QStringLiteral("nvidia")}},
};

namespace {

constexpr const char* kInstallerModule = kPackageInstallerName;
constexpr int kLookupTimeoutMs = 30000;
// Exit status of the lookup script when the component is not there.
constexpr int kLookupMissing = 3;

const Addon& addon_for(const QString& key) {
    const Addon* addon = ADDONS.find(key);
    if (!addon) throw UnknownAddonError(QStringLiteral("Unknown add-on \"%1\"").arg(key));
    return *addon;
}

// Asks the development Python whether it can find a top-level component,
// without importing it.
bool dev_environment_has(const QString& component) {
    const QString python = detail::dev_python();
    if (!QFileInfo(python).isAbsolute()) return false;  // no development Python: nothing is installed in it
    static const QString script = QStringLiteral(
                                      "import importlib.util, sys\n"
                                      "try:\n"
                                      "    found = importlib.util.find_spec(sys.argv[1]) is not None\n"
                                      "except ModuleNotFoundError:\n"
                                      "    found = False\n"
                                      "sys.exit(0 if found else %1)\n")
                                      .arg(kLookupMissing);
    QProcess lookup;
    lookup.start(python, {QStringLiteral("-c"), script, component});
    if (!lookup.waitForStarted()) return false;
    if (!lookup.waitForFinished(kLookupTimeoutMs)) {
        lookup.kill();
        lookup.waitForFinished();
        throw AddonLookupError(QStringLiteral("Looking up %1 in %2 timed out").arg(component, python));
    }
    if (lookup.exitStatus() == QProcess::NormalExit && lookup.exitCode() == 0) return true;
    if (lookup.exitStatus() == QProcess::NormalExit && lookup.exitCode() == kLookupMissing) return false;
    const QString detail = QString::fromLocal8Bit(lookup.readAllStandardError()).trimmed();
    throw AddonLookupError(QStringLiteral("Looking up %1 in %2 failed: %3")
                               .arg(component, python, detail.isEmpty() ? QStringLiteral("no output") : detail));
}

// The canonical absolute path of an existing folder inside `root` (itself
// canonical), or empty: a symbolic link that leads elsewhere, or a relative
// name that would be resolved against a child's working folder, never gets
// onto a search path.
QString folder_inside(const QString& root, const QString& path) {
    const QFileInfo info(path);
    if (root.isEmpty() || !info.isDir()) return {};
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !canonical.startsWith(root + u'/')) return {};
    return canonical;
}

QStringList path_entries(const char* variable) {
    return qEnvironmentVariable(variable).split(u':', Qt::KeepEmptyParts);
}

// Never leaves an empty entry behind: an empty entry means the working folder.
void append_entry(const char* variable, const QString& folder) {
    const QString old = qEnvironmentVariable(variable);
    qputenv(variable, QFile::encodeName(old.isEmpty() ? folder : old + u':' + folder));
}

void prepend_entry(const char* variable, const QString& folder) {
    const QString old = qEnvironmentVariable(variable);
    qputenv(variable, QFile::encodeName(old.isEmpty() ? folder : folder + u':' + old));
}

}  // namespace

namespace detail {

QStringList dll_dirs(const QString& site) {
    QStringList dirs{QDir(site).filePath(QStringLiteral("paddle/libs"))};
    const QDir nvidia(QDir(site).filePath(QStringLiteral("nvidia")));
    if (nvidia.exists()) {
        for (const QString& entry :
             nvidia.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted)) {
            const QString bin = QDir(nvidia.filePath(entry)).filePath(QStringLiteral("bin"));
            if (QFileInfo(bin).exists()) dirs << bin;
        }
    }
    QStringList existing;
    for (const QString& dir : dirs)
        if (QFileInfo(dir).isDir()) existing << dir;
    return existing;
}

QString dev_python() {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("python3"));
    return found.isEmpty() ? QStringLiteral("python3") : found;
}

}  // namespace detail

QString addons_dir() {
    const QString configured = qEnvironmentVariable("SORVANE2_ADDONS_DIR");
    if (!configured.isEmpty()) return configured;
    return app_dir_file(QStringLiteral("addons"));
}

QString prefix_dir(const QString& key) { return QDir(addons_dir()).filePath(key); }

QString site_dir(const QString& key) { return QDir(prefix_dir(key)).filePath(QStringLiteral("Lib/site-packages")); }

QString runtime_dir() { return app_root_file(QStringLiteral("runtime")); }

QString runtime_python() { return QDir(runtime_dir()).filePath(QStringLiteral("python3")); }

bool is_installed(const QString& key) {
    const Addon& addon = addon_for(key);
    if (is_frozen()) return QFileInfo(QDir(site_dir(key)).filePath(addon.probe)).isDir();
    return dev_environment_has(addon.probe);
}

void activate() {
    if (!is_frozen()) return;
    const QString root = QFileInfo(addons_dir()).canonicalFilePath();
    for (const auto& [key, addon] : ADDONS) {
        if (!is_installed(key)) continue;
        const QString site = folder_inside(root, site_dir(key));
        if (site.isEmpty()) continue;
        if (!path_entries("PYTHONPATH").contains(site)) append_entry("PYTHONPATH", site);
        // Each folder goes in front of the ones before it.
        for (const QString& dir : detail::dll_dirs(site)) {
            const QString folder = folder_inside(root, dir);
            if (!folder.isEmpty()) prepend_entry("LD_LIBRARY_PATH", folder);
        }
    }
    // The running process's own loader never re-reads these variables; the
    // child processes that start from here on see the add-ons.
}

QStringList dev_install_command(const QStringList& packages) {
    return QStringList{detail::dev_python(), QStringLiteral("-m"), QString::fromLatin1(kInstallerModule),
                       QStringLiteral("install")} +
           packages;
}

QStringList pip_install_command(const QString& key, const QStringList& packages) {
    if (!is_frozen()) return dev_install_command(packages);
    const QString python = runtime_python();
    if (!QFileInfo(python).isFile())
        throw AddonRuntimeNotFoundError(
            QStringLiteral("The add-on runtime is missing (%1).").arg(QDir::toNativeSeparators(python)));
    return QStringList{python,
                       QStringLiteral("-m"),
                       QString::fromLatin1(kInstallerModule),
                       QStringLiteral("install"),
                       QStringLiteral("--prefix"),
                       prefix_dir(key),
                       QStringLiteral("--only-binary"),
                       QStringLiteral(":all:"),
                       QStringLiteral("--disable-pip-version-check"),
                       QStringLiteral("--no-warn-script-location"),
                       QStringLiteral("--no-input")} +
           packages;
}

}  // namespace sorvane::core
