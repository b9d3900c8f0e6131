/*
 * Answers which JLPT level a word has, from CSV lists on disk, one per entry of LEVELS. A lookup
 * obtains a single map, built by reading the lists in LEVELS order, and tries the word in it and
 * then the reading. Expressions and readings share that map as keys, and the first level stored
 * for a text stays. The free functions go through one process-wide JlptLevels, while a separate
 * instance can be pointed at another folder.
 */
#include "language/jlpt.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <vector>

#include "core/paths.h"
#include "core/text_file.h"

namespace sorvane::language {
namespace {

// Comma-separated rows with double-quote quoting: "" inside quotes is one
// quote, a quoted cell may span lines, rows end at LF, CR LF or CR. Blank
// lines give no row. Text after a closing quote is kept, as lenient readers do.
std::vector<QStringList> parse_csv(const QString& text) {
    enum class State { FieldStart, InField, InQuotes, QuoteInQuotes };
    std::vector<QStringList> rows;
    QStringList row;
    QString field;
    State state = State::FieldStart;
    // Tells a blank line from a row whose only cell is empty: a line holding just "" sets this and
    // gives one empty cell, a blank line gives nothing.
    bool row_started = false;

    auto end_field = [&] {
        row.append(field);
        field.clear();
        state = State::FieldStart;
    };
    auto end_row = [&] {
        if (row_started) {
            end_field();
            rows.push_back(std::move(row));
        }
        row = QStringList();
        field.clear();
        state = State::FieldStart;
        row_started = false;
    };

    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const bool line_end = c == u'\n' || c == u'\r';
        // Inside quotes a line end is part of the cell, so it falls through to the switch.
        if (line_end && state != State::InQuotes) {
            end_row();
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
            continue;
        }
        row_started = true;
        switch (state) {
            case State::FieldStart:
                if (c == u'"')
                    state = State::InQuotes;
                else if (c == u',')
                    end_field();
                else {
                    field.append(c);
                    state = State::InField;
                }
                break;
            case State::InField:
                if (c == u',')
                    end_field();
                else
                    field.append(c);
                break;
            case State::InQuotes:
                if (c == u'"')
                    state = State::QuoteInQuotes;
                else
                    field.append(c);
                break;
            // The quote just seen either closed the cell or began an escaped pair, and this
            // character decides. For "a""b",c the second quote of the pair is appended and quoting
            // resumes, so the cells are a"b and c.
            case State::QuoteInQuotes:
                if (c == u'"') {
                    field.append(c);
                    state = State::InQuotes;
                } else if (c == u',')
                    end_field();
                else {
                    field.append(c);
                    state = State::InField;
                }
                break;
        }
    }
    // Flushes a last row that has no line end; after a final line end row_started is false and
    // nothing is added.
    end_row();
    return rows;
}

// Index of the column named `name` (the last one when the name repeats), or -1.
qsizetype column_of(const QStringList& header, const QString& name) { return header.lastIndexOf(name); }

// The first row must be the header, since columns are found by name and not by position. A column
// the header lacks gives -1 and is skipped, as is a cell missing from a short row.
void add_list(JlptLevelMap& map, const QString& path, const QString& level) {
    const std::vector<QStringList> rows = parse_csv(core::read_utf8_file(path));
    if (rows.empty()) return;
    const qsizetype expression = column_of(rows.front(), QStringLiteral("expression"));
    const qsizetype reading = column_of(rows.front(), QStringLiteral("reading"));
    for (std::size_t r = 1; r < rows.size(); ++r) {
        const QStringList& row = rows[r];
        for (const qsizetype column : {expression, reading}) {
            if (column < 0 || column >= row.size()) continue;
            const QString& text = row.at(column);
            // Not overwriting makes the order of the lists matter: a text found in two of them
            // keeps the level of the one read first.
            if (text.isEmpty() || map.contains(text)) continue;
            map.insert(text, level);
        }
    }
}

// The data folder is resolved on the first call only; initialising a local static is thread-safe
// in C++.
JlptLevels& installed_levels() {
    // Never destroyed, so a worker still looking up at exit finds it whole.
    static JlptLevels* levels = new JlptLevels(jlpt_data_dir());
    return *levels;
}

}  // namespace

QString jlpt_data_dir() { return core::app_root_file(QStringLiteral("data/jlpt")); }

// One list is enough for true, matching levels_by_word(), which skips absent files. This looks at
// the disk and parses nothing.
bool jlpt_lists_installed() {
    const QDir dir(jlpt_data_dir());
    for (const char* stem : LEVELS)
        if (QFileInfo::exists(dir.filePath(QString::fromLatin1(stem) + QStringLiteral(".csv")))) return true;
    return false;
}

JlptLevels::JlptLevels(QString data_dir) : data_dir_(std::move(data_dir)) {}

const JlptLevelMap& JlptLevels::levels_by_word() {
    return map_.get([this] {
        JlptLevelMap map;
        const QDir dir(data_dir_);
        for (const char* stem : LEVELS) {
            const QString name = QString::fromLatin1(stem);
            const QString path = dir.filePath(name + QStringLiteral(".csv"));
            if (!QFileInfo::exists(path)) continue;
            // The level handed out is the file's stem in upper case, so a stem n5 would be stored
            // as N5.
            add_list(map, path, name.toUpper());
        }
        return map;
    });
}

std::optional<QString> JlptLevels::get_level(const QString& word, const std::optional<QString>& reading) {
    const JlptLevelMap& map = levels_by_word();
    if (auto it = map.constFind(word); it != map.cend()) return *it;
    // The reading is only a fallback, and it can match any key, including another word's
    // expression or reading.
    if (reading && !reading->isEmpty()) {
        if (auto it = map.constFind(*reading); it != map.cend()) return *it;
    }
    return std::nullopt;
}

std::optional<QString> get_level(const QString& word, const std::optional<QString>& reading) {
    return installed_levels().get_level(word, reading);
}

namespace detail {
const JlptLevelMap& levels_by_word() { return installed_levels().levels_by_word(); }
}  // namespace detail

}  // namespace sorvane::language
