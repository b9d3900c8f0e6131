#pragma once

// Things found at a data file's path that the program cannot use, each as a
// test puts it there, with the words the program uses of it.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <vector>

#include "stores/sqlite_db.h"

namespace sorvane::testing {

struct UnusableFile {
    const char* kind;
    std::function<bool(const QString& path)> make;  // false when it could not be made
    const char* said;
};

inline bool write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline const std::vector<UnusableFile>& unusable_database_files() {
    static const std::vector<UnusableFile> files = {
        {"empty (0 bytes)", [](const QString& path) { return write_bytes(path, {}); }, "is empty"},
        {"no database", [](const QString& path) { return write_bytes(path, QByteArray(4096, 'x')); }, "is damaged"},
        {"another program's database",
         [](const QString& path) {
             stores::Connection c = stores::Connection::open(path);
             c.execute(QStringLiteral("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)"));
             c.execute(QStringLiteral("INSERT INTO notes (body) VALUES ('hello')"));
             c.commit();
             return true;
         },
         "is not a dictionary database"},
        {"a folder",
         [](const QString& path) { return QDir().mkpath(path) && write_bytes(QDir(path).filePath("inside"), "x"); },
         "is a folder"},
        // Opened for reading, a pipe waits for a writer that never comes.
        {"a pipe", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
         "is not a regular file"},
    };
    return files;
}

// Takes away whatever a `make` left at `path`.
inline void remove_unusable_file(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

}  // namespace sorvane::testing
