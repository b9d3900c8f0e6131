#pragma once

#include <QString>
#include <QtGlobal>

// How often each word was looked up: one row per word card shown with a
// dictionary entry, in word_seen.sqlite3 of the data folder. Insert-only;
// every figure is a count of rows.
namespace sorvane::stores::word_seen {

// WORD_SEEN_DB_PATH
QString word_seen_db_path();

// Adds a row with the current time, also for a pair logged a moment before.
void log_seen(const QString& word, const QString& reading);
// Rows with exactly this word and this reading (compared code by code, so
// another reading, or the reading in katakana, counts apart).
qint64 seen_count(const QString& word, const QString& reading);
// Rows stamped at or after `since_iso` (a time in the stores' form).
qint64 seen_since(const QString& since_iso);
// Every row: showings, not distinct words.
qint64 seen_total();

}  // namespace sorvane::stores::word_seen
