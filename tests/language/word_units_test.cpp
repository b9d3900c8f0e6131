#include "language/word_units.h"

#include <gtest/gtest.h>

#include "fake_analyzer.h"
#include "language/romaji.h"

using namespace sorvane::language;
using namespace sorvane::language::testing;

namespace {

Morpheme noun(const char* surface, const char* reading) { return morpheme(surface, reading, "名詞", "普通名詞"); }
Morpheme letter(const char* surface, const char* reading) { return morpheme(surface, reading, "記号", "文字"); }
Morpheme digit(const char* surface, const char* reading) { return morpheme(surface, reading, "名詞", "数詞"); }
Morpheme comma() { return morpheme(",", "", "補助記号", "読点"); }
Morpheme point() { return morpheme(".", "", "補助記号", "句点"); }

// "surface:reading:dictionary form" of each token.
QString summary(const QList<Token>& tokens) {
    QStringList out;
    for (const Token& t : tokens) out.append(t.surface + u':' + t.reading + u':' + t.dictionary_form);
    return out.join(u' ');
}

}  // namespace

TEST(WordUnits, UnitsAndReadings) {
    const struct {
        const char* name;
        QList<Morpheme> morphemes;
        const char* tokens;
        const char* reading;
        const char* kana;
        const char* romaji;
    } cases[] = {
        {"a Latin word split into letters is one unit, written as it stands",
         {letter("i", "アイ"), noun("Phone", "フォーン"), morpheme("を", "ヲ", "助詞", "格助詞", nullptr, "オ")},
         "iPhone::iPhone を:を:を",
         "iPhoneを",
         "iPhone を",
         "iPhone o"},
        {"words apart stay apart; a single word loses its kana reading",
         {noun("It", "イット"), space(), letter("w", "ダブリュー"), letter("a", "エー"), letter("s", "エス"), space(),
          letter("f", "エフ"), letter("u", "ユー"), letter("n", "エヌ")},
         "It::It was::was fun::fun",
         "It was fun",
         "It was fun",
         "It was fun"},
        {"full-width letters join the same way",
         {letter("Ｊ", "ジェー"), letter("Ｒ", "アール")},
         "ＪＲ::ＪＲ",
         "ＪＲ",
         "ＪＲ",
         "JR"},
        {"digits are one number, with their inner comma",
         {digit("1", "イチ"), comma(), digit("00", "ゼロ"), digit("0", "ゼロ"), noun("円", "エン")},
         "1,000::1,000 円:えん:円",
         "1,000 円[えん]",
         "1,000 えん",
         "1,000 en"},
        {"a decimal point inside a number; a year",
         {digit("3", "サン"), point(), digit("1", "イチ"), digit("4", "ヨン"), morpheme("と", "ト", "助詞"),
          digit("2", "ニ"), digit("0", "ゼロ"), digit("2", "ニ"), digit("4", "ヨン"), noun("年", "ネン")},
         "3.14::3.14 と:と:と 2024::2024 年:ねん:年",
         "3.14と2024 年[ねん]",
         "3.14 と 2024 ねん",
         "3.14 to 2024 nen"},
        {"a comma or point not followed by a digit ends the number",
         {digit("5", "ゴ"), comma(), digit("6", "ロク"), point()},
         "5,6::5,6",
         "5,6.",
         "5,6",
         "5,6."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeAnalyzer base(c.morphemes);
        const WordUnitAnalyzer analyzer(base);
        const QString text = base.text();
        EXPECT_EQ(summary(tokenize(text, analyzer)), QString::fromUtf8(c.tokens));
        EXPECT_EQ(sentence_reading(text, analyzer), QString::fromUtf8(c.reading));
        EXPECT_EQ(sentence_kana(text, analyzer), QString::fromUtf8(c.kana));
        EXPECT_EQ(to_romaji(text, analyzer), QString::fromUtf8(c.romaji));
    }
}
