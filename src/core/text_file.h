#pragma once

#include <QFile>
#include <QString>
#include <QStringDecoder>

#include "core/error.h"

namespace sorvane::core {

// The whole file decoded as strict UTF-8; a leading byte-order mark is
// dropped. Throws sorvane::Error when the file cannot be opened or read, or
// holds bytes that are not UTF-8.
inline QString read_utf8_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    // Stateless: a sequence cut off at the end is an error, not held back.
    // Without ConvertInitialBom the decoder skips a mark at the start.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) throw Error(QStringLiteral("%1 is not valid UTF-8 text").arg(path));
    return text;
}

}  // namespace sorvane::core
