/*
 * Builds a SQLite file for tests from the schema file that DICTIONARY_SCHEMA names. The
 * constructor opens the file and creates the tables, the add functions insert rows through one
 * prepared-statement helper, and the destructor closes the connection. Ids and radical positions
 * come from counters in the object, not from the file, so the code expects to start with a fresh
 * database.
 */
#pragma once

// A small dictionary database in the shipped layout, written by tests.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <vector>

#include "language/dictionary_file.h"

namespace sorvane::testing {

// Only the glosses are required; a test can stop after the last field it needs. Each list is
// stored as one column joined with newlines, so an item must not contain a newline itself.
struct SenseSpec {
    QStringList glosses;
    QStringList pos = {};
    QStringList notes = {};
    QStringList antonyms = {};
    QStringList see_also = {};
    QStringList sources = {};
};

// Writes a small database in the shipped layout (the importer's schema file).
class Fixture {
public:
    explicit Fixture(const QString& path) {
        EXPECT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db_), SQLITE_OK);
        QFile schema(QStringLiteral(DICTIONARY_SCHEMA));
        EXPECT_TRUE(schema.open(QIODevice::ReadOnly));
        exec(schema.readAll().constData());
    }
    ~Fixture() { sqlite3_close(db_); }

    // `frequency`: how much the word is used, as the importer rates it.
    qint64 add_entry(const QStringList& kanji, const QStringList& kana, const std::vector<SenseSpec>& senses,
                     bool common = false, int frequency = 0) {
        // Ids start at 1 and rise with each call, so entries added earlier have the lower ids.
        const qint64 id = ++last_id_;
        run("INSERT INTO entry (id, common, frequency) VALUES (?, ?, ?)",
            {QString::number(id), QString::number(common), QString::number(frequency)});
        for (int i = 0; i < kanji.size(); ++i)
            run("INSERT INTO kanji_form (entry_id, idx, text, common) VALUES (?, ?, ?, ?)",
                {QString::number(id), QString::number(i), kanji[i], QString::number(common)});
        for (int i = 0; i < kana.size(); ++i)
            run("INSERT INTO kana_form (entry_id, idx, text, common) VALUES (?, ?, ?, ?)",
                {QString::number(id), QString::number(i), kana[i], QString::number(common)});
        for (int s = 0; s < int(senses.size()); ++s) {
            const SenseSpec& sense = senses[s];
            run("INSERT INTO sense (entry_id, idx, glosses, pos, notes, antonyms, see_also, sources)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                {QString::number(id), QString::number(s), sense.glosses.join('\n'), sense.pos.join('\n'),
                 sense.notes.join('\n'), sense.antonyms.join('\n'), sense.see_also.join('\n'),
                 sense.sources.join('\n')});
            // The rank puts sense before gloss: the third gloss of the second sense gets 1 * 1000
            // + 2 = 1002. This order holds up to 1000 glosses in a sense. Ranks rise through the
            // loop, so where OR IGNORE skips a repeated key, the row that stays has the lowest
            // rank.
            for (int g = 0; g < sense.glosses.size(); ++g)
                run("INSERT OR IGNORE INTO gloss_key (key, entry_id, rank) VALUES (?, ?, ?)",
                    {language::detail::gloss_key(sense.glosses[g]), QString::number(id),
                     QString::number(s * 1000 + g)});
        }
        // The script runs inside this transaction, so it must not begin one of its own: SQLite
        // does not nest them.
        exec("BEGIN");
        exec(lookup_tables_sql().constData());
        exec("COMMIT");
        return id;
    }

    void add_character(const QString& literal, std::optional<int> grade, const QStringList& meanings,
                       const QStringList& on, const QStringList& kun) {
        run("INSERT INTO character (literal, grade, meanings, on_readings, kun_readings)"
            " VALUES (?, ?, ?, ?, ?)",
            {literal, grade ? QVariant(*grade) : QVariant(), meanings.join('\n'), on.join('\n'), kun.join('\n')});
    }

    // `kanji`: every kanji that holds the radical, one per code point.
    void add_radical(const QString& radical, const QString& kanji) {
        run("INSERT INTO radical (radical, idx, strokes) VALUES (?, ?, 1)",
            {radical, QString::number(radical_count_++)});
        // Goes by code point, so a character outside the BMP stays whole and gets one row. An
        // empty string adds the radical with no kanji.
        for (uint cp : kanji.toUcs4())
            run("INSERT INTO radical_kanji (radical, kanji) VALUES (?, ?)",
                {radical, QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1)});
    }

    // Accepts several statements separated by semicolons. The message is allocated by SQLite and
    // must be released with sqlite3_free, which ignores the null left after success.
    void exec(const char* sql) {
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
    }

private:
    // The importer's last step, which fills the lookup tables; it is run
    // after every entry so the file is always in the shipped layout.
    static QByteArray lookup_tables_sql() {
        // Looked for beside the schema file, so the two scripts must stay in one directory.
        QFile file(QFileInfo(QStringLiteral(DICTIONARY_SCHEMA)).dir().filePath(QStringLiteral("dictionary-lookup.sql")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // An invalid QVariant binds SQL NULL.
    void run(const char* sql, const QVariantList& values) {
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db_, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
        for (int i = 0; i < values.size(); ++i) {
            if (!values[i].isValid()) {
                sqlite3_bind_null(st, i + 1);
            } else {
                const QByteArray utf8 = values[i].toString().toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes; utf8 is gone before the statement
                // is stepped. Numbers are bound as text as well.
                sqlite3_bind_text(st, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            }
        }
        EXPECT_EQ(sqlite3_step(st), SQLITE_DONE) << sqlite3_errmsg(db_);
        // An unfinalized statement would keep sqlite3_close from closing the database.
        sqlite3_finalize(st);
    }

    sqlite3* db_ = nullptr;
    qint64 last_id_ = 0;
    int radical_count_ = 0;
};

}  // namespace sorvane::testing
