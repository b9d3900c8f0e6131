#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <vector>

// The translation history: every sentence translation the word breakdown has
// shown, with the time it was stored, in history.sqlite3 of the data folder.
namespace sorvane::stores::history {

struct HistoryEntry {
    qint64 id;
    QString timestamp;
    QString source_text;
    QString translation;
};

// Stores the pair as it is, with the current time.
void add_entry(const QString& source_text, const QString& translation);
// Newest first (by id, not by time). A negative limit lists every row.
std::vector<HistoryEntry> recent(int limit = 200);
// Rows whose sentence or translation contains `query`, newest first. LIKE
// rules: ASCII letters match either case, "%" and "_" are wildcards. A query
// holding NUL is looked for as literal text. Queries with a literal run of
// three or more characters are narrowed by a trigram index first; the
// answer is the same as without it.
std::vector<HistoryEntry> search(const QString& query, int limit = 500);
void clear();
qint64 count_total();
// Rows stored at or after `since_iso` (a time in the stores' form).
qint64 count_since(const QString& since_iso);

// A stored time for a table cell, in local time: "14:32" when it falls on
// today's local date, "Aug 29 2025" otherwise. Text that is not an ISO 8601
// date and time comes back unchanged.
QString format_timestamp(const QString& iso_str);
// The same with "today" taken from `now`.
QString format_timestamp(const QString& iso_str, const QDateTime& now);
// A stored time in full local form, "Aug 30 2025 14:32"; unparsable text
// comes back unchanged.
QString format_timestamp_full(const QString& iso_str);

}  // namespace sorvane::stores::history
