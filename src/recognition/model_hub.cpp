// The model hub's cache on disk. A repository's files live under
// "models--<owner>--<name>": "refs/main" names the cached revision,
// "snapshots/<revision>/" holds its files and ".no_exist/<revision>/" marks
// files the hub has recorded as absent.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <atomic>

#include "recognition/manga_ocr.h"

namespace sorvane::recognition {

namespace {

// Case and surrounding blanks don't matter, so " yes " counts as set; an unset variable, "0" or
// any other text gives false.
bool env_flag(const char* name) {
    const QString value = qEnvironmentVariable(name).trimmed().toUpper();
    return value == QLatin1String("1") || value == QLatin1String("ON") || value == QLatin1String("YES") ||
           value == QLatin1String("TRUE");
}

// An unset variable and one holding only blanks both come back empty, so the caller falls through
// to its next choice.
QString env_path(const char* name) { return qEnvironmentVariable(name).trimmed(); }

// A revision taken from a ref file is used as one folder name, nothing more.
bool plain_name(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

// Answers from the disk at each call and remembers no result, so a changed ref counts at the next
// lookup. The offline flag is only kept and reported here: lookups don't depend on it.
class FileModelHub : public ModelHub {
public:
    FileModelHub(const QString& cache_dir, bool offline, bool disable_symlinks)
        : cache_dir_(cache_dir), offline_(offline), disable_symlinks_(disable_symlinks) {}

    CacheAnswer try_to_load_from_cache(const QString& repo_id, const QString& filename) override {
        QString folder_name = repo_id;
        // "owner/name" becomes "owner--name", a single folder level.
        folder_name.replace(QLatin1Char('/'), QStringLiteral("--"));
        const QDir repo(QDir(cache_dir_).filePath(QStringLiteral("models--") + folder_name));

        QFile ref(repo.filePath(QStringLiteral("refs/main")));
        if (!ref.open(QIODevice::ReadOnly)) return {};
        // Trimming drops a line end after the revision, which would otherwise become part of the
        // folder name.
        const QString revision = QString::fromUtf8(ref.readAll()).trimmed();
        if (!plain_name(revision)) return {};

        // Checked before the snapshot, so a marker wins even where the file exists too.
        if (QFileInfo::exists(repo.filePath(QStringLiteral(".no_exist/%1/%2").arg(revision, filename))))
            return {CacheAnswer::Kind::OtherMarker, {}};
        // QFileInfo follows links: a link that resolves to nothing is no file.
        const QFileInfo file(repo.filePath(QStringLiteral("snapshots/%1/%2").arg(revision, filename)));
        // A folder or an unreadable file counts as not cached. The path handed out is absolute but
        // keeps links unresolved.
        if (file.exists() && file.isFile() && file.isReadable())
            return {CacheAnswer::Kind::Path, file.absoluteFilePath()};
        return {};
    }

    bool disable_symlinks() const override { return disable_symlinks_.load(); }
    void set_disable_symlinks(bool value) override { disable_symlinks_.store(value); }
    bool offline() const override { return offline_.load(); }
    void set_offline(bool value) override { offline_.store(value); }
    QString cache_dir() const override { return cache_dir_; }

private:
    const QString cache_dir_;
    // Atomic, so one thread can switch a flag while another reads it; the folder is const and
    // needs no guard.
    std::atomic<bool> offline_;
    std::atomic<bool> disable_symlinks_;
};

}  // namespace

std::shared_ptr<ModelHub> make_file_model_hub(const QString& cache_dir, bool offline, bool disable_symlinks) {
    return std::make_shared<FileModelHub>(cache_dir, offline, disable_symlinks);
}

// The most specific variable wins: HF_HUB_CACHE is taken as it stands, HF_HOME gets "hub"
// appended, XDG_CACHE_HOME "huggingface/hub". With none set the cache is ".cache/huggingface/hub"
// in the home folder. The environment is read only here, so later changes to it don't reach a hub
// already made.
std::shared_ptr<ModelHub> make_platform_model_hub() {
    QString cache = env_path("HF_HUB_CACHE");
    if (cache.isEmpty()) {
        QString home = env_path("HF_HOME");
        if (home.isEmpty()) {
            const QString xdg = env_path("XDG_CACHE_HOME");
            home = QDir(xdg.isEmpty() ? QDir::home().filePath(QStringLiteral(".cache")) : xdg)
                       .filePath(QStringLiteral("huggingface"));
        }
        cache = QDir(home).filePath(QStringLiteral("hub"));
    }
    return make_file_model_hub(cache, env_flag("HF_HUB_OFFLINE"), env_flag("HF_HUB_DISABLE_SYMLINKS"));
}

}  // namespace sorvane::recognition
