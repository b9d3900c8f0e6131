#pragma once

#include <QString>
#include <QtGlobal>

// How often each word was looked up: one row per word card shown with a
// dictionary entry, in word_seen.sqlite3 of the data folder. Insert-only;
// every figure is a count of rows.
//
// A log file that cannot be used (damaged, not a database, unreadable)
// counts as empty and takes no rows, told once in the error log, until
// another file takes its place. Other failures (a lock held too long, a
// full disk, a refused row) reach the caller.
//
// Word cards sit on this log, so each thread keeps one connection open to
// it (reopened when the data folder changes or the file goes), and the cards
// of one lookup share one transaction through SeenBatch.
namespace sorvane::stores::word_seen {

// WORD_SEEN_DB_PATH
QString word_seen_db_path();

// Adds a row with the current time, also for a pair logged a moment before.
// A failed call leaves no row, inside a batch as well.
void log_seen(const QString& word, const QString& reading);
// Rows with exactly this word and this reading (compared code by code, so
// another reading, or the reading in katakana, counts apart).
qint64 seen_count(const QString& word, const QString& reading);
// How often the word in its dictionary form `word`, read `reading` (also
// in its dictionary form), was looked up: the rows of that pair and those
// logged by the reading of one of its inflected forms (行く read いっ), as
// cards once logged them.
qint64 sightings(const QString& word, const QString& reading);
// Rows stamped at or after `since_iso` (a time in the stores' form).
qint64 seen_since(const QString& since_iso);
// Every row: showings, not distinct words.
qint64 seen_total();

// Opens this thread's connection (making the file, its table and its index
// when missing), so the first card does not pay for it.
void prepare();

// While one lives on a thread, that thread's log_seen calls share one
// transaction, committed by commit() or when the batch goes. Counts read
// inside it include the batch's own rows. A row whose write fails is not
// kept, and the rows logged before it stay even when the failure took the
// whole transaction with it. Batches nest; the outermost one commits.
class SeenBatch {
public:
    SeenBatch();
    ~SeenBatch();
    SeenBatch(const SeenBatch&) = delete;
    SeenBatch& operator=(const SeenBatch&) = delete;

    // Commits now; a failed commit throws and loses the batch's rows.
    void commit();

private:
    bool open_ = true;
};

}  // namespace sorvane::stores::word_seen
