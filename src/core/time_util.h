#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace sorvane::core {

// Store time stamps: ISO 8601 in UTC to the second, offset written "+00:00".
QString iso_utc(const QDateTime& when);
QString utc_now_iso();

// Parses an ISO 8601 stamp with "+HH:MM", "Z" or no offset (taken as UTC).
std::optional<QDateTime> parse_iso(const QString& text);

// Parses an ISO 8601 date, or date and time, keeping the zone it was written
// in: an offset or "Z" is kept, a value without one is local time, and a date
// alone is local midnight. A fraction of a second is accepted. Nothing when
// the text is not such a value.
std::optional<QDateTime> parse_iso_as_written(const QString& text);

}  // namespace sorvane::core
