#include "stores/word_seen.h"

#include "core/paths.h"
#include "core/time_util.h"
#include "stores/sqlite_db.h"
#include "stores/sqlite_schema.h"

namespace sorvane::stores::word_seen {
namespace {

constexpr int kSchemaVersion = 1;

Connection connect() {
    Connection conn = open_store_file(word_seen_db_path());
    conn.execute(
        QStringLiteral("CREATE TABLE IF NOT EXISTS word_seen ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                       "timestamp TEXT NOT NULL, "
                       "word TEXT NOT NULL, "
                       "reading TEXT NOT NULL)"));
    apply_migrations(conn, kSchemaVersion, {});
    return conn;
}

}  // namespace

QString word_seen_db_path() { return core::app_dir_file(QStringLiteral("word_seen.sqlite3")); }

void log_seen(const QString& word, const QString& reading) {
    run_operation(connect(), [&](Connection& c) {
        c.execute(QStringLiteral("INSERT INTO word_seen (timestamp, word, reading) VALUES (?, ?, ?)"),
                  core::utc_now_iso(), word, reading);
    });
}

qint64 seen_count(const QString& word, const QString& reading) {
    return run_operation(connect(), [&](Connection& c) {
        return c
            .query_int64(QStringLiteral("SELECT COUNT(*) FROM word_seen WHERE word = ? AND reading = ?"), word, reading)
            .value_or(0);
    });
}

qint64 seen_since(const QString& since_iso) {
    return run_operation(connect(), [&](Connection& c) {
        return c.query_int64(QStringLiteral("SELECT COUNT(*) FROM word_seen WHERE timestamp >= ?"), since_iso)
            .value_or(0);
    });
}

qint64 seen_total() {
    return run_operation(connect(), [](Connection& c) {
        return c.query_int64(QStringLiteral("SELECT COUNT(*) FROM word_seen")).value_or(0);
    });
}

}  // namespace sorvane::stores::word_seen
