#pragma once

// HOME and APPDATA of a test or benchmark process, and of every program it
// starts, inside a temporary folder of its own: the data folder follows
// APPDATA (or HOME), the export folder and the autostart entry follow HOME,
// so nothing a run writes lands in the user's own folders. The XDG base
// folders are dropped so that they follow HOME too.
//
// finish() then checks the user's own sorvane2 folders: a folder or file in
// them that was not there when the run started fails the run. Only new
// entries count, not changed ones, so a sorvane2 of the user's own running
// meanwhile (its history, its log) fails nothing; SQLite's side files come
// and go with any write and are left out.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>

namespace sorvane::testing {

class PrivateHome {
public:
    PrivateHome() : root_(QDir::tempPath() + QStringLiteral("/sorvane2-test-XXXXXX")) {
        const QString home = qEnvironmentVariableIsEmpty("HOME") ? QDir::homePath() : qEnvironmentVariable("HOME");
        const QString config_home = QDir::isAbsolutePath(qEnvironmentVariable("XDG_CONFIG_HOME"))
                                        ? qEnvironmentVariable("XDG_CONFIG_HOME")
                                        : QDir(home).filePath(QStringLiteral(".config"));
        watched_ = {QDir(home).filePath(QStringLiteral("sorvane2")),
                    QDir(home).filePath(QStringLiteral("Documents/sorvane2")),
                    QDir(config_home).filePath(QStringLiteral("autostart/Sorvane2.desktop"))};
        if (!qEnvironmentVariableIsEmpty("APPDATA"))
            watched_.append(QDir(qEnvironmentVariable("APPDATA")).filePath(QStringLiteral("sorvane2")));
        for (const QString& path : watched_) before_.unite(entries(path));

        QDir(root_.path()).mkpath(QStringLiteral("home"));
        qputenv("HOME", QFile::encodeName(home_path()));
        qputenv("APPDATA", QFile::encodeName(appdata_path()));
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
            qunsetenv(name);
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    QString path() const { return root_.path(); }
    QString home_path() const { return root_.filePath(QStringLiteral("home")); }
    QString appdata_path() const { return root_.filePath(QStringLiteral("appdata")); }

    // Files and folders in the user's own sorvane2 folders that were not
    // there at the start, sorted.
    QStringList new_entries() const {
        QSet<QString> now;
        for (const QString& path : watched_) now.unite(entries(path));
        QStringList added = (now - before_).values();
        added.sort();
        return added;
    }

    // `result`, or 1 after naming on standard error what appeared in the
    // user's own folders during the run (this process or one beside it).
    int finish(int result) const {
        const QStringList added = new_entries();
        if (added.isEmpty()) return result;
        std::fprintf(stderr,
                     "FAILED: written outside the run's temporary folder (this run or one beside it), "
                     "into the user's own folders:\n");
        for (qsizetype i = 0; i < added.size() && i < 10; ++i)
            std::fprintf(stderr, "  %s\n", qPrintable(added[i]));
        if (added.size() > 10) std::fprintf(stderr, "  ... and %d more\n", int(added.size() - 10));
        return 1;
    }

private:
    // The path itself and everything below it, if it exists.
    static QSet<QString> entries(const QString& path) {
        QSet<QString> out;
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink()) return out;
        out.insert(path);
        if (!info.isDir()) return out;
        QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString entry = it.next();
            if (!is_sqlite_side_file(entry)) out.insert(entry);
        }
        return out;
    }
    static bool is_sqlite_side_file(const QString& entry) {
        return entry.endsWith(QLatin1String("-journal")) || entry.endsWith(QLatin1String("-wal")) ||
               entry.endsWith(QLatin1String("-shm"));
    }

    QTemporaryDir root_;
    QStringList watched_;
    QSet<QString> before_;
};

}  // namespace sorvane::testing
