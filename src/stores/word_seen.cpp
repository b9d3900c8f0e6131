#include "stores/word_seen.h"

#include <QFile>
#include <array>
#include <mutex>
#include <optional>
#include <vector>

#include "core/errorlog.h"
#include "core/paths.h"
#include "core/process_state.h"
#include "core/time_util.h"
#include "stores/sqlite_db.h"
#include "stores/sqlite_schema.h"

namespace sorvane::stores::word_seen {
namespace {

constexpr int kSchemaVersion = 1;

struct Row {
    QString stamp;
    QString word;
    QString reading;
};

// This thread's connection to the log and its open batch.
struct ThreadLog {
    QString path;
    std::optional<Connection> conn;
    int batches = 0;
    std::vector<Row> batch_rows;  // written in the open batch, not yet committed
};

ThreadLog& thread_log() {
    thread_local ThreadLog log;
    return log;
}

Connection open_log(const QString& path) {
    // Every word card counts its word; without the index each count reads
    // the whole log, which only grows.
    return open_store(
        path,
        {QStringLiteral("CREATE TABLE IF NOT EXISTS word_seen ("
                        "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                        "timestamp TEXT NOT NULL, "
                        "word TEXT NOT NULL, "
                        "reading TEXT NOT NULL)"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS word_seen_word_reading ON word_seen (word, reading)")},
        kSchemaVersion);
}

// The open connection, reopened when the data folder changed or the file
// went. A batch's open transaction stays on the connection it began on.
Connection& connection() {
    ThreadLog& log = thread_log();
    const QString path = word_seen_db_path();
    if (log.conn && (log.conn->in_transaction() || (log.path == path && QFile::exists(path)))) return *log.conn;
    log.conn.reset();
    log.conn.emplace(open_log(path));
    log.path = path;
    return *log.conn;
}

void insert(Connection& c, const Row& row) {
    c.execute(QStringLiteral("INSERT INTO word_seen (timestamp, word, reading) VALUES (?, ?, ?)"), row.stamp, row.word,
              row.reading);
}

void quiet(Connection& c, const char* sql) noexcept {
    try {
        c.execute(QString::fromLatin1(sql));
    } catch (...) {
        // The caller's error is the one worth reporting.
    }
}

// After a failed statement outside a batch: nothing is kept, and the next
// operation starts on a fresh connection.
void reset_after_error(Connection& c) noexcept {
    if (c.in_transaction()) quiet(c, "ROLLBACK");
    thread_log().conn.reset();
}

// After a failed statement inside a batch: the failed row is undone; when
// the error ended the whole transaction, the batch's earlier rows are
// written again so that what the cards showed stays true.
void restore_batch(Connection& c, bool in_row_savepoint) noexcept {
    ThreadLog& log = thread_log();
    if (c.in_transaction()) {
        if (in_row_savepoint) {
            quiet(c, "ROLLBACK TO seen_row");
            quiet(c, "RELEASE seen_row");
        }
        return;
    }
    try {
        c.execute(QStringLiteral("BEGIN"));
        for (const Row& row : log.batch_rows) insert(c, row);
    } catch (...) {
        quiet(c, "ROLLBACK");
        log.batch_rows.clear();
        core::log_exception(std::current_exception(), QStringLiteral("Writing the word-seen log again"));
    }
}

void log_row(const Row& row) {
    ThreadLog& log = thread_log();
    Connection& c = connection();
    if (log.batches == 0) {
        try {
            insert(c, row);
            c.commit();
        } catch (...) {
            reset_after_error(c);
            throw;
        }
        return;
    }
    bool in_row_savepoint = false;
    try {
        if (!c.in_transaction()) c.execute(QStringLiteral("BEGIN"));
        c.execute(QStringLiteral("SAVEPOINT seen_row"));
        in_row_savepoint = true;
        insert(c, row);
        c.execute(QStringLiteral("RELEASE seen_row"));
    } catch (...) {
        restore_batch(c, in_row_savepoint);
        throw;
    }
    log.batch_rows.push_back(row);
}

// A log file that cannot be used (damaged, no database at all, unreadable)
// counts as empty and takes no rows until another file takes its place, so
// that no card pays for opening it again. Each such file is told once.
struct Unusable {
    std::mutex mutex;
    QString path;
    FileStamp stamp;
    bool known = false;
};

Unusable& unusable() {
    static Unusable u;
    return u;
}

[[maybe_unused]] const bool kResetRegistered = core::process_state::add_reset([] {
    Unusable& u = unusable();
    std::lock_guard lock(u.mutex);
    u.known = false;
    u.path.clear();
});

bool known_unusable(const QString& path) {
    Unusable& u = unusable();
    std::lock_guard lock(u.mutex);
    if (!u.known || u.path != path) return false;
    if (file_stamp(path) == u.stamp) return true;
    u.known = false;  // replaced or gone: looked at afresh
    return false;
}

// Whether `error` leaves the file unusable; if so it is remembered, told
// unless already known, and this thread lets go of the file.
bool take_unusable(const QString& path, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const SqliteError& e) {
        if (!e.is_unusable_file()) return false;
    } catch (const sorvane::Error&) {
        // The folder cannot be made.
    } catch (...) {
        return false;
    }
    ThreadLog& log = thread_log();
    log.conn.reset();
    log.batch_rows.clear();
    {
        Unusable& u = unusable();
        std::lock_guard lock(u.mutex);
        const auto stamp = file_stamp(path);
        if (u.known && u.path == path && u.stamp == stamp) return true;
        u.known = true;
        u.path = path;
        u.stamp = stamp;
    }
    core::log_exception(error, QStringLiteral("The word-seen log %1 cannot be used; lookups are not counted "
                                              "until the file is replaced or removed")
                                   .arg(path));
    return true;
}

// What `op` answers, or `empty` when the log file cannot be used.
template <class Result, class Op>
Result on_log(Result empty, Op&& op) {
    const QString path = word_seen_db_path();
    if (known_unusable(path)) return empty;
    try {
        return op();
    } catch (...) {
        if (!take_unusable(path, std::current_exception())) throw;
        return empty;
    }
}

template <class Query>
qint64 count(Query&& query) {
    return on_log(qint64(0), [&] {
        Connection& c = connection();
        try {
            return query(c).value_or(0);
        } catch (...) {
            if (thread_log().batches > 0)
                restore_batch(c, false);
            else
                reset_after_error(c);
            throw;
        }
    });
}

bool is_hiragana(QChar c) { return c.unicode() >= 0x3041 && c.unicode() <= 0x309F; }

// Whether `logged`, a reading the log holds for `word`, is `reading` or the
// reading of one of its inflected forms: the cards once logged an inflected
// verb or adjective by what the text had, 行く as いっ for 行った. Such a
// reading keeps the dictionary reading up to the last kana of the word's
// ending (い for 行く, たべ for 食べる, うつくし for 美しい).
bool reads_as(const QString& word, const QString& reading, const QString& logged) {
    if (logged == reading) return true;
    qsizetype ending = 0;
    while (ending < word.size() && is_hiragana(word[word.size() - 1 - ending])) ++ending;
    if (ending == 0 || !reading.endsWith(word.right(ending))) return false;
    // 来る is read き or こ in its inflected forms.
    if ((word.endsWith(u"来る") || word == u"くる") && reading.endsWith(u"くる")) {
        const QString before = reading.chopped(2);
        return logged.size() > before.size() && logged.startsWith(before) &&
               QStringView(u"きこく").contains(logged[before.size()]);
    }
    return logged.startsWith(reading.chopped(1));
}

}  // namespace

QString word_seen_db_path() { return core::app_dir_file(QStringLiteral("word_seen.sqlite3")); }

void prepare() {
    on_log(false, [] {
        connection();
        return true;
    });
}

void log_seen(const QString& word, const QString& reading) {
    on_log(false, [&] {
        log_row(Row{core::utc_now_iso(), word, reading});
        return true;
    });
}

qint64 seen_count(const QString& word, const QString& reading) {
    return count([&](Connection& c) {
        return c.query_int64(QStringLiteral("SELECT COUNT(*) FROM word_seen WHERE word = ? AND reading = ?"), word,
                             reading);
    });
}

qint64 sightings(const QString& word, const QString& reading) {
    return count([&](Connection& c) -> std::optional<qint64> {
        Statement st =
            c.prepare(QStringLiteral("SELECT reading, COUNT(*) FROM word_seen WHERE word = ? GROUP BY reading"));
        st.bind_all(word);
        qint64 total = 0;
        while (st.step())
            if (reads_as(word, reading, st.text(0))) total += st.int64(1);
        return total;
    });
}

qint64 seen_since(const QString& since_iso) {
    return count([&](Connection& c) {
        return c.query_int64(QStringLiteral("SELECT COUNT(*) FROM word_seen WHERE timestamp >= ?"), since_iso);
    });
}

qint64 seen_total() {
    return count([](Connection& c) { return c.query_int64(QStringLiteral("SELECT COUNT(*) FROM word_seen")); });
}

SeenBatch::SeenBatch() { ++thread_log().batches; }

SeenBatch::~SeenBatch() {
    try {
        commit();
    } catch (...) {
        core::log_exception(std::current_exception(), QStringLiteral("Saving the word-seen log"));
    }
}

void SeenBatch::commit() {
    if (!open_) return;
    open_ = false;
    ThreadLog& log = thread_log();
    if (--log.batches > 0) return;
    log.batch_rows.clear();
    if (!log.conn || !log.conn->in_transaction()) return;
    try {
        log.conn->commit();
    } catch (...) {
        reset_after_error(*log.conn);
        throw;
    }
}

}  // namespace sorvane::stores::word_seen
