#include "stores/sqlite_schema.h"

#include <sqlite3.h>

#include <QStringList>

namespace sorvane::stores {

int schema_version(Connection& conn) {
    return int(conn.query_int64(QStringLiteral("PRAGMA user_version")).value_or(0));
}

void apply_migrations(Connection& conn, int target_version, const MigrationSteps& steps) {
    // The usual case, a file already current, costs one read and no lock.
    if (schema_version(conn) >= target_version) return;

    conn.execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        // Read again under the lock: another connection may have migrated
        // the file while this one waited.
        const int current = schema_version(conn);
        for (int version = current + 1; version <= target_version; ++version) {
            const auto step = steps.find(version);
            if (step != steps.end() && step->second) step->second(conn);
            // A pragma takes no parameter; the number is our own counter.
            conn.execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
        }
    } catch (...) {
        // A failing rollback reports its own error instead.
        conn.rollback();
        throw;
    }
    conn.commit();
}

QString like_contains_pattern(const QString& query) { return QLatin1Char('%') + query + QLatin1Char('%'); }

std::optional<QString> trigram_prefilter(const QString& query) {
    // A few trigrams narrow as well as all of them, and keep a long query
    // from costing the index more than a scan.
    constexpr qsizetype kMaxTrigrams = 16;
    if (query.contains(QChar(u'\0'))) return std::nullopt;
    QStringList trigrams;
    // The run's characters as they stand in the query, a surrogate pair
    // being one character, so each trigram is spelt as LIKE sees it.
    QStringList run;
    const auto end_run = [&] {
        for (qsizetype i = 0; i + 3 <= run.size() && trigrams.size() < kMaxTrigrams; ++i) {
            QString trigram = run[i] + run[i + 1] + run[i + 2];
            trigram = QLatin1Char('"') + trigram.replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"');
            if (!trigrams.contains(trigram)) trigrams.append(trigram);
        }
        run.clear();
    };
    for (qsizetype i = 0; i < query.size(); ++i) {
        const QChar c = query[i];
        if (c == u'%' || c == u'_') {
            end_run();
            continue;
        }
        const qsizetype length = c.isHighSurrogate() && i + 1 < query.size() && query[i + 1].isLowSurrogate() ? 2 : 1;
        run.append(query.mid(i, length));
        i += length - 1;
    }
    end_run();
    if (trigrams.isEmpty()) return std::nullopt;
    return trigrams.join(QStringLiteral(" AND "));
}

bool like_pattern_fits(Connection& conn, const QString& pattern) {
    // Measured as SQLite measures it: UTF-8 bytes.
    return pattern.toUtf8().size() <= sqlite3_limit(conn.handle(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
}

Connection open_store(const QString& path, std::initializer_list<QString> create, int target_version,
                      const MigrationSteps& steps) {
    Connection conn = open_store_file(path);
    for (const QString& sql : create) conn.execute(sql);
    apply_migrations(conn, target_version, steps);
    return conn;
}

qint64 count_rows(Connection conn, const QString& table) {
    return run_operation(std::move(conn), [&](Connection& c) {
        return c.query_int64(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).value_or(0);
    });
}

qint64 count_rows_since(Connection conn, const QString& table, const QString& since_iso) {
    return run_operation(std::move(conn), [&](Connection& c) {
        return c.query_int64(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE timestamp >= ?").arg(table), since_iso)
            .value_or(0);
    });
}

}  // namespace sorvane::stores
