#pragma once

#include <QString>

namespace sorvane::core {

// A count with its noun in agreement: "1 word", "0 words", "2 words".
// `plural` is for nouns that take more than an "s".
inline QString counted(qint64 count, const QString& singular, const QString& plural = {}) {
    const QString noun = count == 1 ? singular : plural.isEmpty() ? singular + u's' : plural;
    return QString::number(count) + u' ' + noun;
}

}  // namespace sorvane::core
