#include "stores/voice_history.h"

#include "core/paths.h"
#include "core/time_util.h"
#include "stores/sqlite_db.h"
#include "stores/sqlite_schema.h"

namespace sorvane::stores::voice_history {
namespace {

constexpr int kSchemaVersion = 1;

Connection connect() {
    Connection conn = open_store_file(core::voice_history_db_path());
    conn.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS voice_history ("
                                "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                "timestamp TEXT NOT NULL, "
                                "source_text TEXT NOT NULL, "
                                "translation TEXT NOT NULL DEFAULT '')"));
    apply_migrations(conn, kSchemaVersion, {});
    return conn;
}

std::vector<VoiceHistoryEntry> read_entries(Statement& st) {
    std::vector<VoiceHistoryEntry> rows;
    while (st.step()) rows.push_back(VoiceHistoryEntry{st.int64(0), st.text(1), st.text(2), st.text(3)});
    return rows;
}

}  // namespace

qint64 add_entry(const QString& source_text) {
    return run_operation(connect(), [&](Connection& c) {
        c.execute(QStringLiteral("INSERT INTO voice_history (timestamp, source_text) VALUES (?, ?)"),
                  core::utc_now_iso(), source_text);
        return c.last_insert_rowid();
    });
}

void update_translation(qint64 entry_id, const QString& translation) {
    run_operation(connect(), [&](Connection& c) {
        c.execute(QStringLiteral("UPDATE voice_history SET translation = ? WHERE id = ?"), translation, entry_id);
    });
}

std::vector<VoiceHistoryEntry> recent(int limit) {
    return run_operation(connect(), [&](Connection& c) {
        Statement st = c.prepare(QStringLiteral(
            "SELECT id, timestamp, source_text, translation FROM voice_history ORDER BY id DESC LIMIT ?"));
        st.bind_all(limit);
        return read_entries(st);
    });
}

std::vector<VoiceHistoryEntry> search(const QString& query, int limit) {
    const QString pattern = like_contains_pattern(query);
    return run_operation(connect(), [&](Connection& c) {
        Statement st = c.prepare(QStringLiteral(
            "SELECT id, timestamp, source_text, translation FROM voice_history "
            "WHERE source_text LIKE ? OR translation LIKE ? ORDER BY id DESC LIMIT ?"));
        st.bind_all(pattern, pattern, limit);
        return read_entries(st);
    });
}

void clear() {
    run_operation(connect(), [](Connection& c) { c.execute(QStringLiteral("DELETE FROM voice_history")); });
}

qint64 count_total() {
    return run_operation(connect(), [](Connection& c) {
        return c.query_int64(QStringLiteral("SELECT COUNT(*) FROM voice_history")).value_or(0);
    });
}

qint64 count_since(const QString& since_iso) {
    return run_operation(connect(), [&](Connection& c) {
        return c.query_int64(QStringLiteral("SELECT COUNT(*) FROM voice_history WHERE timestamp >= ?"), since_iso)
            .value_or(0);
    });
}

}  // namespace sorvane::stores::voice_history
