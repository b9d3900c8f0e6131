#pragma once

#include <QByteArray>
#include <QString>

namespace sorvane::core {

// Replaces `path` with `data` through a temporary file in the same folder
// and a rename, so a write cut short leaves the old file whole. On failure
// returns false and, when `error` is given, says why.
bool write_file_atomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// Removes the temporaries that write_file_atomically leaves beside `path`
// when the process dies mid-write. Only for callers that know no write of
// that file is under way.
void remove_leftover_temporaries(const QString& path);

}  // namespace sorvane::core
