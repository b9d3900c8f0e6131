#include "stores/history.h"

#include "core/paths.h"
#include "core/time_util.h"
#include "stores/sqlite_db.h"
#include "stores/sqlite_schema.h"

namespace sorvane::stores::history {
namespace {

constexpr int kSchemaVersion = 1;

Connection connect() {
    Connection conn = open_store_file(core::history_db_path());
    conn.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS history ("
                                "id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                "timestamp TEXT NOT NULL, "
                                "source_text TEXT NOT NULL, "
                                "translation TEXT NOT NULL)"));
    apply_migrations(conn, kSchemaVersion, {});
    return conn;
}

std::vector<HistoryEntry> read_entries(Statement& st) {
    std::vector<HistoryEntry> rows;
    while (st.step()) rows.push_back(HistoryEntry{st.int64(0), st.text(1), st.text(2), st.text(3)});
    return rows;
}

// English month names whatever the locale.
QString month_abbreviation(int month) {
    static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return QString::fromLatin1(names[month - 1]);
}

QString format_date(const QDate& date) {
    return QStringLiteral("%1 %2 %3")
        .arg(month_abbreviation(date.month()))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

QString format_time(const QTime& time) { return time.toString(QStringLiteral("HH:mm")); }

}  // namespace

void add_entry(const QString& source_text, const QString& translation) {
    run_operation(connect(), [&](Connection& c) {
        c.execute(QStringLiteral("INSERT INTO history (timestamp, source_text, translation) VALUES (?, ?, ?)"),
                  core::utc_now_iso(), source_text, translation);
    });
}

std::vector<HistoryEntry> recent(int limit) {
    return run_operation(connect(), [&](Connection& c) {
        Statement st = c.prepare(QStringLiteral(
            "SELECT id, timestamp, source_text, translation FROM history ORDER BY id DESC LIMIT ?"));
        st.bind_all(limit);
        return read_entries(st);
    });
}

std::vector<HistoryEntry> search(const QString& query, int limit) {
    const QString pattern = like_contains_pattern(query);
    return run_operation(connect(), [&](Connection& c) {
        Statement st = c.prepare(QStringLiteral(
            "SELECT id, timestamp, source_text, translation FROM history "
            "WHERE source_text LIKE ? OR translation LIKE ? ORDER BY id DESC LIMIT ?"));
        st.bind_all(pattern, pattern, limit);
        return read_entries(st);
    });
}

void clear() {
    run_operation(connect(), [](Connection& c) { c.execute(QStringLiteral("DELETE FROM history")); });
}

qint64 count_total() {
    return run_operation(connect(), [](Connection& c) {
        return c.query_int64(QStringLiteral("SELECT COUNT(*) FROM history")).value_or(0);
    });
}

qint64 count_since(const QString& since_iso) {
    return run_operation(connect(), [&](Connection& c) {
        return c.query_int64(QStringLiteral("SELECT COUNT(*) FROM history WHERE timestamp >= ?"), since_iso)
            .value_or(0);
    });
}

QString format_timestamp(const QString& iso_str) { return format_timestamp(iso_str, QDateTime::currentDateTime()); }

QString format_timestamp(const QString& iso_str, const QDateTime& now) {
    const auto parsed = core::parse_iso_as_written(iso_str);
    if (!parsed) return iso_str;
    const QDateTime local = parsed->toLocalTime();
    if (local.date() == now.toLocalTime().date()) return format_time(local.time());
    return format_date(local.date());
}

QString format_timestamp_full(const QString& iso_str) {
    const auto parsed = core::parse_iso_as_written(iso_str);
    if (!parsed) return iso_str;
    const QDateTime local = parsed->toLocalTime();
    return format_date(local.date()) + QLatin1Char(' ') + format_time(local.time());
}

}  // namespace sorvane::stores::history
