#pragma once

#include "stores/sqlite_db.h"
#include "stores/sqlite_schema.h"

#include <QString>
#include <optional>
#include <vector>

// The reads shared by the two sentence logs (translation history and voice
// history): tables of (id, timestamp, source_text, translation) read newest
// first. `table` is always one of our own constant names, never user text.
namespace sorvane::stores::detail {

// A text as the sentence logs keep it: without NUL, after which SQLite's
// LIKE reads no further, so the rest could never be found.
inline QString without_nul(const QString& text) {
    if (!text.contains(QChar(u'\0'))) return text;
    QString out = text;
    return out.remove(QChar(u'\0'));
}

// The migration step that takes NUL out of the rows stored before the logs
// kept it out.
// (SQLite's replace() takes a pattern that begins with NUL for an empty one.)
inline void strip_stored_nul(Connection& c, const QString& table) {
    struct Row {
        qint64 id;
        QString source_text;
        QString translation;
    };
    std::vector<Row> rows;
    {
        Statement st =
            c.prepare(QStringLiteral("SELECT id, source_text, translation FROM %1 "
                                     "WHERE instr(source_text, char(0)) > 0 OR instr(translation, char(0)) > 0")
                          .arg(table));
        while (st.step()) rows.push_back({st.int64(0), st.text(1), st.text(2)});
    }
    for (const Row& row : rows)
        c.execute(QStringLiteral("UPDATE %1 SET source_text = ?, translation = ? WHERE id = ?").arg(table),
                  without_nul(row.source_text), without_nul(row.translation), row.id);
}

template <class Entry>
std::vector<Entry> read_text_log_rows(Statement& st) {
    std::vector<Entry> rows;
    while (st.step()) rows.push_back(Entry{st.int64(0), st.text(1), st.text(2), st.text(3)});
    return rows;
}

template <class Entry>
std::vector<Entry> text_log_recent(Connection conn, const QString& table, int limit) {
    return run_operation(std::move(conn), [&](Connection& c) {
        Statement st = c.prepare(
            QStringLiteral("SELECT id, timestamp, source_text, translation FROM %1 ORDER BY id DESC LIMIT ?")
                .arg(table));
        st.bind_all(limit);
        return read_text_log_rows<Entry>(st);
    });
}

// Rows whose sentence or translation contains `query` by LIKE's rules,
// newest first. With `trigram_index` (an FTS5 trigram table over both
// columns, rowid = id), the index narrows the rows first when the query has a
// literal run long enough for it; LIKE then decides, so the answer is the
// scan's, row for row. A query holding NUL is looked for as literal text
// (ASCII letters in either case, as LIKE would): LIKE would stop reading at
// the NUL and match every row.
template <class Entry>
std::vector<Entry> text_log_search(Connection conn, const QString& table, const QString& query, int limit,
                                   const QString& trigram_index = {}) {
    const QString columns = QStringLiteral("SELECT id, timestamp, source_text, translation FROM %1 ").arg(table);
    if (query.contains(QChar(u'\0'))) {
        return run_operation(std::move(conn), [&](Connection& c) {
            Statement st = c.prepare(columns +
                                     QStringLiteral("WHERE instr(lower(source_text), lower(?1)) > 0 "
                                                    "OR instr(lower(translation), lower(?1)) > 0 "
                                                    "ORDER BY id DESC LIMIT ?2"));
            st.bind_all(query, limit);
            return read_text_log_rows<Entry>(st);
        });
    }
    const QString pattern = like_contains_pattern(query);
    const std::optional<QString> prefilter =
        trigram_index.isEmpty() ? std::nullopt : trigram_prefilter(query);
    return run_operation(std::move(conn), [&](Connection& c) {
        // A query past SQLite's pattern limit matches nothing rather than
        // failing the search.
        if (!like_pattern_fits(c, pattern)) return std::vector<Entry>{};
        const QString like = QStringLiteral("(source_text LIKE ?1 OR translation LIKE ?1)");
        if (prefilter) {
            // The index walks its matches newest first and the table is read
            // only for those, so a common query stops at the limit as the
            // scan does and a rare one never reads the other rows.
            Statement st = c.prepare(
                QStringLiteral("SELECT t.id, t.timestamp, t.source_text, t.translation FROM %2 JOIN %1 t "
                               "ON t.id = %2.rowid WHERE %2 MATCH ?2 "
                               "AND (t.source_text LIKE ?1 OR t.translation LIKE ?1) "
                               "ORDER BY %2.rowid DESC LIMIT ?3")
                    .arg(table, trigram_index));
            st.bind_all(pattern, *prefilter, limit);
            return read_text_log_rows<Entry>(st);
        }
        Statement st = c.prepare(columns + QStringLiteral("WHERE ") + like + QStringLiteral(" ORDER BY id DESC LIMIT ?2"));
        st.bind_all(pattern, limit);
        return read_text_log_rows<Entry>(st);
    });
}

inline void text_log_clear(Connection conn, const QString& table) {
    run_operation(std::move(conn), [&](Connection& c) { c.execute(QStringLiteral("DELETE FROM %1").arg(table)); });
}

}  // namespace sorvane::stores::detail
