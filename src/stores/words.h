#pragma once

#include <QPixmap>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

// The learner's saved words, in words.sqlite3 of the data folder, each with
// an optional screenshot of where the word was met: a PNG file of its own in
// the folder word_screenshots beside the database.
namespace sorvane::stores::words {

// WORDS_DB_PATH
QString words_db_path();
// SCREENSHOTS_DIR: the folder of the screenshot files.
QString screenshots_dir();

// The file that shows a row's screenshot: `stored_path` itself when it
// exists, else a file of the same name in today's screenshot folder (the
// row was saved before the data folder moved), else `stored_path`.
QString screenshot_file(const QString& stored_path);

struct WordEntry {
    qint64 id;
    QString timestamp;
    QString word;
    QString reading;
    QString meaning;
    QString pos;
    QString sentence;
    // Full path of the entry's PNG, or empty when it has none. A path whose
    // file is missing or unreadable means the same as none.
    QString screenshot_path;
};

// Saves the word with the current time; a later save of the same word is
// another row. A screenshot (not null) is written first into its own file;
// when that write fails the row is stored without one, and when the row
// cannot be stored the file is removed again.
void add_entry(const QString& word, const QString& reading, const QString& meaning, const QString& pos,
               const QString& sentence, const std::optional<QPixmap>& screenshot = std::nullopt);
// Newest first (by id, not by time). A negative limit lists every row.
std::vector<WordEntry> recent(int limit = 500);
// Removes the entry, then its screenshot file; an unknown id does nothing.
// (`delete` is a C++ keyword.)
void delete_entry(qint64 entry_id);
// Removes every entry, then their screenshot files. The folder stays, and
// ids keep growing.
void clear();
// Removes screenshot files whose name no row gives, wherever the row says
// the file lives: left by a save cut off between writing the file and
// storing its row. Files younger than
// `min_age_seconds` are spared, since another instance sharing the data
// folder may be between those two steps. Returns how many went.
int sweep_unnamed_screenshots(int min_age_seconds = 60);
qint64 count_total();
// Entries saved at or after `since_iso` (a time in the stores' form).
qint64 count_since(const QString& since_iso);

}  // namespace sorvane::stores::words
