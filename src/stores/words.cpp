#include "stores/words.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <algorithm>

#include "core/error.h"
#include "core/paths.h"
#include "core/time_util.h"
#include "stores/sqlite_db.h"
#include "stores/sqlite_schema.h"

namespace sorvane::stores::words {
namespace {

constexpr int kSchemaVersion = 1;

Connection connect() {
    return open_store(words_db_path(),
                      {QStringLiteral("CREATE TABLE IF NOT EXISTS words ("
                                      "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                      "timestamp TEXT NOT NULL, "
                                      "word TEXT NOT NULL, "
                                      "reading TEXT NOT NULL, "
                                      "meaning TEXT NOT NULL, "
                                      "pos TEXT NOT NULL, "
                                      "sentence TEXT NOT NULL, "
                                      "screenshot_path TEXT NOT NULL DEFAULT '')")},
                      kSchemaVersion);
}

// The names this store gives its files: a random UUID's 32 hex digits.
bool is_screenshot_name(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}\\.png$"));
    return pattern.match(name).hasMatch();
}

// The file `path` names when it is one this store made: one of its own file
// names, directly inside the screenshot folder; otherwise empty. The path
// comes from the database, which anyone can edit, so a path that points
// anywhere else is never removed. The cleaned path is what gets removed:
// "link/../x.png" through a link in the folder would lead somewhere else.
QString own_screenshot(const QString& path) {
    const QString cleaned = QDir::cleanPath(QDir::fromNativeSeparators(path));
    const QString name = QFileInfo(cleaned).fileName();
    const bool own =
        is_screenshot_name(name) &&
        cleaned == QDir::cleanPath(QDir::fromNativeSeparators(screenshots_dir()) + QLatin1Char('/') + name);
    return own ? cleaned : QString();
}

// The last part of a stored path, whichever separators wrote it: rows keep
// the full path of the system that saved them.
QString file_name_of(const QString& stored_path) {
    const qsizetype cut =
        std::max(stored_path.lastIndexOf(QLatin1Char('/')), stored_path.lastIndexOf(QLatin1Char('\\')));
    return stored_path.mid(cut + 1);
}

// Every file name the rows give a screenshot, wherever they say it lives.
QSet<QString> named_files(Connection& c) {
    QSet<QString> names;
    Statement st = c.prepare(QStringLiteral("SELECT screenshot_path FROM words WHERE screenshot_path != ''"));
    while (st.step()) names.insert(file_name_of(st.text(0)));
    return names;
}

// Writes the screenshot into a new file and returns its full path, or the
// empty text when the image could not be written: a row must never name a
// file that is not there.
QString save_screenshot(const QPixmap& pixmap) {
    const QString dir = screenshots_dir();
    if (!QDir().mkpath(dir)) throw sorvane::Error(QStringLiteral("Cannot create the folder %1").arg(dir));
    const QString path = QDir(dir).filePath(QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".png"));
    if (!pixmap.save(path, "PNG")) {
        // A write that failed part-way can leave an empty or broken file.
        QFile::remove(path);
        return QString();
    }
    return QDir::toNativeSeparators(path);
}

// Removes one of the store's screenshot files: the one the row shows (see
// screenshot_file), unless a remaining row names a file of the same name. A
// file that is already gone counts as removed; any other failure leaves the
// file behind, quietly, since the rows are gone by then.
void unlink_screenshot(const QString& path, const QSet<QString>& still_named = {}) {
    if (still_named.contains(file_name_of(path))) return;
    const QString own = own_screenshot(screenshot_file(path));
    if (!own.isEmpty()) QFile::remove(own);
}

}  // namespace

QString words_db_path() { return core::app_dir_file(QStringLiteral("words.sqlite3")); }

QString screenshots_dir() { return core::app_dir_file(QStringLiteral("word_screenshots")); }

QString screenshot_file(const QString& stored_path) {
    if (stored_path.isEmpty() || QFileInfo::exists(stored_path)) return stored_path;
    // Saved before the data folder moved (a restore, a renamed home folder).
    const QString name = file_name_of(stored_path);
    if (!is_screenshot_name(name)) return stored_path;
    const QString here = QDir(screenshots_dir()).filePath(name);
    return QFileInfo::exists(here) ? QDir::toNativeSeparators(here) : stored_path;
}

void add_entry(const QString& word, const QString& reading, const QString& meaning, const QString& pos,
               const QString& sentence, const std::optional<QPixmap>& screenshot) {
    const QString screenshot_path = screenshot && !screenshot->isNull() ? save_screenshot(*screenshot) : QString();
    try {
        run_operation(connect(), [&](Connection& c) {
            c.execute(QStringLiteral("INSERT INTO words (timestamp, word, reading, meaning, pos, sentence, "
                                     "screenshot_path) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                      core::utc_now_iso(), word, reading, meaning, pos, sentence, screenshot_path);
        });
    } catch (...) {
        // No row names the file, so nothing would ever remove it.
        if (!screenshot_path.isEmpty()) unlink_screenshot(screenshot_path);
        throw;
    }
}

std::vector<WordEntry> recent(int limit) {
    return run_operation(connect(), [&](Connection& c) {
        Statement st =
            c.prepare(QStringLiteral("SELECT id, timestamp, word, reading, meaning, pos, sentence, screenshot_path "
                                     "FROM words ORDER BY id DESC LIMIT ?"));
        st.bind_all(limit);
        std::vector<WordEntry> rows;
        while (st.step()) {
            rows.push_back(WordEntry{st.int64(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5),
                                     st.text(6), st.text(7)});
        }
        return rows;
    });
}

void delete_entry(qint64 entry_id) {
    QSet<QString> still_named;
    const std::optional<QString> path = run_operation(connect(), [&](Connection& c) {
        std::optional<QString> found;
        {
            Statement st = c.prepare(QStringLiteral("SELECT screenshot_path FROM words WHERE id = ?"));
            st.bind_all(entry_id);
            if (st.step()) found = st.text(0);
        }
        c.execute(QStringLiteral("DELETE FROM words WHERE id = ?"), entry_id);
        if (found && !found->isEmpty()) still_named = named_files(c);
        return found;
    });
    // Only after the commit: a failed deletion keeps its file.
    if (path && !path->isEmpty()) unlink_screenshot(*path, still_named);
}

void clear() {
    const QStringList paths = run_operation(connect(), [](Connection& c) {
        QStringList found;
        {
            Statement st = c.prepare(QStringLiteral("SELECT screenshot_path FROM words WHERE screenshot_path != ''"));
            while (st.step()) found.append(st.text(0));
        }
        c.execute(QStringLiteral("DELETE FROM words"));
        return found;
    });
    for (const QString& path : paths) unlink_screenshot(path);
}

int sweep_unnamed_screenshots(int min_age_seconds) {
    const QDir dir(screenshots_dir());
    if (!dir.exists()) return 0;
    // The file names first: a file saved after this listing is not looked at.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    if (names.isEmpty()) return 0;
    // By file name alone: rows saved before the data folder moved name the
    // files by their old full path.
    const QSet<QString> kept = run_operation(connect(), named_files);
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-min_age_seconds);
    int removed = 0;
    for (const QString& name : names) {
        if (!is_screenshot_name(name) || kept.contains(name)) continue;
        const QFileInfo info(dir.filePath(name));
        if (info.isSymLink() || info.lastModified().toUTC() > cutoff) continue;
        if (QFile::remove(info.filePath())) ++removed;
    }
    return removed;
}

qint64 count_total() { return count_rows(connect(), QStringLiteral("words")); }

qint64 count_since(const QString& since_iso) { return count_rows_since(connect(), QStringLiteral("words"), since_iso); }

}  // namespace sorvane::stores::words
