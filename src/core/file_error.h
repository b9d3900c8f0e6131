#pragma once

#include "core/error.h"

#include <QString>

namespace sorvane::core {

// A file that could not be opened, written or read. The message names the
// file and the reason, fit to show.
class FileError : public Error {
public:
    FileError(const QString& path, const QString& reason)
        : Error(QStringLiteral("%1: %2").arg(path, reason)), path_(path) {}
    QString path() const { return path_; }

private:
    QString path_;
};

}  // namespace sorvane::core
