#pragma once

// What the learner tables share: a sentence, the token a learner taps, and
// what its card must show, checked on the installed analyser and the
// generated dictionary (tools/build-data.sh).
#include <gtest/gtest.h>

#include <QFileInfo>
#include <algorithm>

#include "language/dictionary.h"
#include "language/entry_choice.h"
#include "language/tokenizer.h"
#include "support/qt_printers.h"

namespace sorvane::language::testing {

inline bool data_generated() { return QFileInfo::exists(dictionary_db_path()); }

#define REQUIRE_DATA()                                                                                \
    if (!::sorvane::language::testing::data_generated()) GTEST_SKIP() << "run tools/build-data.sh to generate the data"

inline QList<DictEntry> entries_of(const Token& t) {
    return entries_for_token(t, [](const QString& w) { return lookup(w); });
}

// "surface[reading]{first glosses}" of every token: what a failing case shows.
inline QString breakdown(const QList<Token>& tokens) {
    QStringList out;
    for (const Token& t : tokens) {
        const QList<DictEntry> e = entries_of(t);
        out.append(QStringLiteral("%1[%2]{%3}").arg(t.surface, t.reading,
                                                    e.isEmpty() ? QString() : e.first().glosses.mid(0, 2).join(u';')));
    }
    return out.join(u' ');
}

struct Case {
    const char* sentence;
    const char* word;     // the token tapped (its whole surface)
    const char* reading;  // the reading it must show; nullptr: not checked
    const char* gloss;    // a gloss the first entry's first three must hold; nullptr: not checked
    const char* fact;
};

inline void check(const Case& c) {
    const QList<Token> tokens = tokenize(QString::fromUtf8(c.sentence));
    const QString word = QString::fromUtf8(c.word);
    const auto it = std::find_if(tokens.begin(), tokens.end(), [&](const Token& t) { return t.surface == word; });
    ASSERT_NE(it, tokens.end()) << c.fact << "\n  no token " << c.word << " in " << breakdown(tokens).toStdString();
    if (c.reading) {
        EXPECT_EQ(it->reading, QString::fromUtf8(c.reading)) << c.fact << "\n  " << breakdown(tokens).toStdString();
    }
    if (c.gloss) {
        const QList<DictEntry> entries = entries_of(*it);
        const QStringList first = entries.isEmpty() ? QStringList() : entries.first().glosses.mid(0, 3);
        EXPECT_TRUE(first.contains(QString::fromUtf8(c.gloss)))
            << c.fact << "\n  " << c.word << " gives " << first.join(u';').toStdString() << "\n  "
            << breakdown(tokens).toStdString();
    }
}

}  // namespace sorvane::language::testing
