/*
 * Checks the text helpers that detect Japanese script and that measure or cut text by code points.
 * The first test runs a table of characters on and around the range limits through both detectors.
 * The second uses a character above U+FFFF, which takes two UTF-16 units, to tell code points from
 * QString's own size.
 */
#include "language/jputil.h"

#include <gtest/gtest.h>

#include "support/qt_printers.h"

using namespace sorvane::language;

namespace {

// A value above U+FFFF becomes a surrogate pair, so the string's size is then 2.
QString cp(char32_t c) { return QString::fromUcs4(&c, 1); }

struct ScriptCase {
    QString text;
    bool japanese;
    bool kanji;
};

}  // namespace

TEST(Jputil, ScriptRanges) {
    // The edges show the ranges: U+3040 to U+30FF counts as Japanese, and U+4E00 to U+9FFF as both
    // Japanese and kanji. One such character anywhere is enough, as 寿司 within English text shows.
    const ScriptCase cases[] = {
        {QString(), false, false},
        {QStringLiteral("。"), false, false},
        {QStringLiteral("、"), false, false},
        {QStringLiteral("々"), false, false},
        {QStringLiteral("「」"), false, false},
        {QStringLiteral("ー"), true, false},
        {QStringLiteral("・"), true, false},
        {cp(0x30A0), true, false},  // ゠
        {cp(0x3040), true, false},  // unassigned, inside the hiragana range
        {cp(0x3097), true, false},
        {cp(0x3098), true, false},
        {cp(0x303F), false, false},  // just below the range
        {cp(0x3100), false, false},  // just above it
        {QStringLiteral("ｱ"), false, false},
        {QStringLiteral("ＡＢＣ１２３"), false, false},
        {cp(0x3402), false, false},   // extension A
        {cp(0x20B9F), false, false},  // 𠮟, above U+FFFF
        {cp(0xF900), false, false},   // compatibility ideograph
        {cp(0x4DFF), false, false},
        {cp(0x4E00), true, true},
        {cp(0x9FFF), true, true},
        {cp(0xA000), false, false},
        {QStringLiteral("ひらがな"), true, false},
        {QStringLiteral("I like 寿司 a lot"), true, true},
        {QStringLiteral("plain latin text"), false, false},
    };
    for (const ScriptCase& c : cases) {
        EXPECT_EQ(contains_japanese(c.text), c.japanese) << qPrintable(c.text);
        EXPECT_EQ(contains_kanji(c.text), c.kanji) << qPrintable(c.text);
    }
}

TEST(Jputil, LookupLengthCountsCodePoints) {
    EXPECT_EQ(MAX_LOOKUP_LEN, 500);
    QString text;
    for (int i = 0; i < MAX_LOOKUP_LEN; ++i) text += cp(0x20B9F);  // two UTF-16 units each
    // 1000 units but 500 code points, so a length limit based on size() would refuse this text at
    // half the allowed length.
    EXPECT_EQ(text.size(), 2 * MAX_LOOKUP_LEN);
    EXPECT_EQ(code_point_length(text), MAX_LOOKUP_LEN);
    EXPECT_EQ(code_point_length(QStringLiteral("友達。")), 3);
    EXPECT_EQ(code_point_length(QString()), 0);

    // Cut by code points: a pair is kept whole, a lone surrogate counts as one.
    const QString pair = cp(0x20B9F);
    EXPECT_EQ(first_code_points(QStringLiteral("友") + pair + QStringLiteral("達"), 2), QStringLiteral("友") + pair);
    // A count beyond the end returns the whole text: three code points, five asked for.
    EXPECT_EQ(first_code_points(pair.repeated(3), 5), pair.repeated(3));
    // The lone high surrogate is the first code point and "a" the second, so "b" is cut off.
    EXPECT_EQ(first_code_points(QString(QChar(0xD842)) + QStringLiteral("ab"), 2), QString(QChar(0xD842)) + "a");
    EXPECT_EQ(first_code_points(QStringLiteral("ab"), 0), QString());
}
