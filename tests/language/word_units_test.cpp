/*
 * Feeds hand-written morpheme lists through WordUnitAnalyzer and checks the tokens, bracketed
 * readings, kana and romaji that come out. A FakeAnalyzer supplies both the sentence and its
 * morphemes, and the analyser under test wraps it together with a dictionary lookup. Letters and
 * digits are expected to join into one unit, and the parts of a dictionary compound to take
 * readings that add up to the dictionary's. Two shorter tests cover base_reading and a lookup that
 * finds nothing.
 */
#include "language/word_units.h"

#include <gtest/gtest.h>

#include <QHash>

#include "fake_analyzer.h"
#include "language/romaji.h"

using namespace sorvane::language;
using namespace sorvane::language::testing;

namespace {

// The readings of each dictionary entry by how it is written, usual first.
QList<QStringList> fake_readings(const QString& written) {
    // Each inner list is one entry, so 一日 has two, with ついたち and いちにち as their usual readings. A
    // word that is not listed gives an empty list.
    static const QHash<QString, QList<QStringList>> words = {
        {QStringLiteral("お母さん"), {{QStringLiteral("おかあさん")}}},
        {QStringLiteral("金曜日"), {{QStringLiteral("きんようび")}}},
        {QStringLiteral("日本語"), {{QStringLiteral("にほんご"), QStringLiteral("にっぽんご")}}},
        {QStringLiteral("一日"),
         {{QStringLiteral("ついたち"), QStringLiteral("いっぴ")}, {QStringLiteral("いちにち"), QStringLiteral("ひとひ")}}},
        {QStringLiteral("今日は"), {{QStringLiteral("こんにちは")}}},
        {QStringLiteral("三日月"), {{QStringLiteral("みかづき")}}},
    };
    return words.value(written);
}

// Readings go in as katakana and the expected tokens hold hiragana, so the cases cover that
// conversion too.
Morpheme noun(const char* surface, const char* reading) { return morpheme(surface, reading, "名詞", "普通名詞"); }
Morpheme letter(const char* surface, const char* reading) { return morpheme(surface, reading, "記号", "文字"); }
Morpheme digit(const char* surface, const char* reading) { return morpheme(surface, reading, "名詞", "数詞"); }
// The comma and point have no reading of their own: the てん expected for 3.14 has to come from
// reading the number as a whole.
Morpheme comma() { return morpheme(",", "", "補助記号", "読点"); }
Morpheme point() { return morpheme(".", "", "補助記号", "句点"); }

// "surface:reading:dictionary form" of each token.
QString summary(const QList<Token>& tokens) {
    QStringList out;
    // An empty reading leaves two colons side by side, as in "iPhone::iPhone".
    for (const Token& t : tokens) out.append(t.surface + u':' + t.reading + u':' + t.dictionary_form);
    return out.join(u' ');
}

}  // namespace

TEST(WordUnits, UnitsAndReadings) {
    // The morphemes go in and the four strings after them are expected out. For 金曜 + 日 the
    // dictionary has きんようび, so ひ becomes び. For 一 + 日 the parts already say いちにち, the usual
    // reading of the second entry, so nothing changes. No part of 三 + 日 + 月 fits みかづき, so the
    // three become one token.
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
        {"digits are one number, with their inner comma, read as said",
         {digit("1", "イチ"), comma(), digit("00", "ゼロ"), digit("0", "ゼロ"), noun("円", "エン")},
         "1,000:せん:1,000 円:えん:円",
         "1,000 円[えん]",
         "せん えん",
         "1,000 en"},
        {"a decimal point inside a number; a year",
         {digit("3", "サン"), point(), digit("1", "イチ"), digit("4", "ヨン"), morpheme("と", "ト", "助詞"),
          digit("2", "ニ"), digit("0", "ゼロ"), digit("2", "ニ"), digit("4", "ヨン"), noun("年", "ネン")},
         "3.14:さんてんいちよん:3.14 と:と:と 2024:にせんにじゅうよ:2024 年:ねん:年",
         "3.14と2024 年[ねん]",
         "さんてんいちよん と にせんにじゅうよ ねん",
         "3.14 to 2024 nen"},
        {"a comma or point not followed by a digit ends the number",
         {digit("5", "ゴ"), comma(), digit("6", "ロク"), point()},
         "5,6::5,6",
         "5,6.",
         "5,6",
         "5,6."},
        {"a compound the analyser reads by its parts takes the dictionary's reading",
         {morpheme("お", "オ", "接頭辞"), noun("母", "ハハ"), morpheme("さん", "サン", "接尾辞"),
          morpheme("は", "ハ", "助詞", "係助詞", nullptr, "ワ"), noun("金曜", "キンヨウ"), noun("日", "ヒ")},
         "お:お:お 母:かあ:母 さん:さん:さん は:は:は 金曜:きんよう:金曜 日:び:日",
         "お 母[かあ]さんは 金曜[きんよう] 日[び]",
         "お かあ さん は きんよう び",
         "Okaasan wa kin'youbi"},
        {"a reading the word lists but not as its usual one gives way; the differing part may come first",
         {noun("日本", "ニッポン"), noun("語", "ゴ")},
         "日本:にほん:日本 語:ご:語",
         "日本[にほん] 語[ご]",
         "にほん ご",
         "Nihongo"},
        {"the usual reading of any entry written so stays",
         {noun("一", "イチ"), noun("日", "ニチ")},
         "一:いち:一 日:にち:日",
         "一[いち] 日[にち]",
         "いち にち",
         "Ichinichi"},
        {"a particle never makes part of a compound",
         {noun("今日", "キョウ"), morpheme("は", "ハ", "助詞", "係助詞", nullptr, "ワ")},
         "今日:きょう:今日 は:は:は",
         "今日[きょう]は",
         "きょう は",
         "Kyou wa"},
        {"parts that would all change become one unit read as the dictionary word",
         {noun("三", "サン"), noun("日", "ニチ"), noun("月", "ゲツ")},
         "三日月:みかづき:三日月",
         "三日月[みかづき]",
         "みかづき",
         "Mikazuki"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeAnalyzer base(c.morphemes);
        const WordUnitAnalyzer analyzer(base, fake_readings);
        // The sentence comes from the same morphemes, so editing a case cannot leave its text and
        // its tokens out of step.
        const QString text = base.text();
        EXPECT_EQ(summary(tokenize(text, analyzer)), QString::fromUtf8(c.tokens));
        EXPECT_EQ(sentence_reading(text, analyzer), QString::fromUtf8(c.reading));
        EXPECT_EQ(sentence_kana(text, analyzer), QString::fromUtf8(c.kana));
        EXPECT_EQ(to_romaji(text, analyzer), QString::fromUtf8(c.romaji));
    }
}

TEST(WordUnits, MendedPartKeepsItsBaseReading) {
    Morpheme day = noun("日", "ヒ");
    // With base_reading filled in as well, the change from ひ to び has to reach both fields;
    // mending only the reading would leave the old ひ in base_reading.
    day.base_reading = day.reading_form;
    const FakeAnalyzer base({noun("金曜", "キンヨウ"), day});
    const WordUnitAnalyzer analyzer(base, fake_readings);
    const QList<Token> tokens = tokenize(base.text(), analyzer);
    // An assertion that stops the test, since tokens[1] is read next.
    ASSERT_EQ(tokens.size(), 2);
    EXPECT_EQ(tokens[1].reading, QStringLiteral("び"));
    EXPECT_EQ(tokens[1].base_reading, QStringLiteral("び"));
}

TEST(WordUnits, WithoutDictionaryTheReadingsStay) {
    const FakeAnalyzer base({noun("金曜", "キンヨウ"), noun("日", "ヒ")});
    // The lookup knows no word, so nothing says that 金曜日 ends in び and 日 keeps the ひ it came with.
    const WordUnitAnalyzer analyzer(base, [](const QString&) { return QList<QStringList>(); });
    EXPECT_EQ(sentence_kana(base.text(), analyzer), QStringLiteral("きんよう ひ"));
}
