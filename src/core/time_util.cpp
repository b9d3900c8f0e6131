#include "core/time_util.h"

#include <QTimeZone>

namespace sorvane::core {

QString iso_utc(const QDateTime& when) {
    return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral("+00:00");
}

QString utc_now_iso() { return iso_utc(QDateTime::currentDateTimeUtc()); }

std::optional<QDateTime> parse_iso(const QString& text) {
    QDateTime dt = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    if (!dt.isValid()) return std::nullopt;
    if (dt.timeSpec() == Qt::LocalTime) dt.setTimeZone(QTimeZone::utc());
    return dt.toUTC();
}

std::optional<QDateTime> parse_iso_as_written(const QString& text) {
    // Qt reads a value without offset as local time and a date alone as its
    // midnight, which is what this asks for.
    const QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid()) return std::nullopt;
    return dt;
}

}  // namespace sorvane::core
