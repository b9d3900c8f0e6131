/*
 * Checks the conversion of kana to Hepburn at two levels: bare strings through kana_to_hepburn,
 * and whole texts through RomajiConverter, which works from an analyser's morphemes. The second
 * level is driven by hand-written morphemes in a FakeAnalyzer, which also supplies the text they
 * spell. Both tests walk a table, so a changed rule shows up as the row that breaks.
 */
#include "language/romaji.h"

#include <gtest/gtest.h>

#include "fake_analyzer.h"

using namespace sorvane::language;
using namespace sorvane::language::testing;

// Long vowels are spelled as written, not with macrons: とう gives "tou", and ー repeats the vowel
// before it, or becomes "-" when there is none, as in ーあ and ンー. っ doubles the next consonant,
// gives "t" before "ch" (まっちゃ is "matcha") and vanishes at the end of the text.
TEST(Romaji, KanaToHepburn) {
    const struct {
        const char* kana;
        const char* romaji;
    } cases[] = {
        {"シボウ", "shibou"},
        {"とうきょう", "toukyou"},
        {"コーヒー", "koohii"},
        {"しんぶん", "shinbun"},
        {"しんあん", "shin'an"},
        {"こんや", "kon'ya"},
        {"がっこう", "gakkou"},
        {"まっちゃ", "matcha"},
        {"ざっし", "zasshi"},
        {"きゃきゅきょ", "kyakyukyo"},
        {"しゃちゃじゃ", "shachaja"},
        {"ぢゃづ", "jazu"},
        {"ふじさん", "fujisan"},
        {"つくえ", "tsukue"},
        {"を", "o"},
        {"ヴァイオリン", "vaiorin"},
        {"ティーパーティー", "tiipaatii"},
        {"フォーク", "fooku"},
        {"ウェブ", "webu"},
        {"ヷヸヹヺ", "vavivevo"},
        {"ゕゖ", "kake"},
        {"ぁぃ", "ai"},
        {"あっ", "a"},
        {"ーあ", "-a"},
        {"ンー", "n-"},
        {"ABC漢", "ABC漢"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kana_to_hepburn(QString::fromUtf8(c.kana)), QString::fromUtf8(c.romaji)) << c.kana;
}

// The last argument of は and へ is the spoken form, and "wa" and "e" come from it. 東京 is still
// "toukyou" from its reading, although トーキョー is given as well.
TEST(Romaji, SegmentsFollowWords) {
    const struct {
        const char* name;
        QList<Morpheme> morphemes;
        const char* segments;  // hepburn of each segment, "|" between
    } cases[] = {
        {"particles as spoken",
         {morpheme("私", "ワタシ", "代名詞"), morpheme("は", "ハ", "助詞", "係助詞", "は", "ワ"),
          morpheme("駅", "エキ", "名詞"), morpheme("へ", "ヘ", "助詞", "格助詞", "へ", "エ"),
          morpheme("こんにちは", "コンニチハ", "感動詞", "*", "こんにちは", "コンニチワ"),
          morpheme("東京", "トウキョウ", "名詞", "*", "東京", "トーキョー")},
         "watashi|wa|eki|e|konnichiwa|toukyou"},
        {"a verb keeps its auxiliaries and て; a noun keeps です apart",
         {morpheme("食べ", "タベ", "動詞"), morpheme("まし", "マシ", "助動詞"), morpheme("た", "タ", "助動詞"),
          morpheme("学生", "ガクセイ", "名詞"), morpheme("です", "デス", "助動詞"), morpheme("行っ", "イッ", "動詞"),
          morpheme("て", "テ", "助詞", "接続助詞"), morpheme("駅", "エキ", "名詞"),
          morpheme("で", "デ", "助詞", "格助詞")},
         "tabemashita|gakusei|desu|itte|eki|de"},
        {"a small tsu carries over to the next unit",
         {morpheme("あっ", "アッ", "感動詞"), morpheme("た", "タ", "名詞")},
         "atta"},
        {"digits stay one number",
         {morpheme("２", "ニ", "名詞", "数詞"), morpheme("０", "レイ", "名詞", "数詞"), morpheme("年", "ネン", "名詞")},
         "20|nen"},
        {"punctuation joins its neighbours, the middle dot separates",
         {morpheme("「", "", "補助記号", "括弧開"), morpheme("ジョン", "ジョン", "名詞"),
          morpheme("・", "", "補助記号"), morpheme("スミス", "スミス", "名詞"),
          morpheme("」", "", "補助記号", "括弧閉"), morpheme("。", "", "補助記号", "句点"),
          morpheme("♪", "", "補助記号")},
         "\"jon|sumisu\".|♪"},
        {"words in Latin letters or without a reading stay as written",
         {morpheme("ＡＢＣ", "エービーシー", "名詞"), morpheme("ｶﾅ", "", "名詞"), morpheme("魑", "", "名詞")},
         "ABC|kana|魑"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeAnalyzer analyzer(c.morphemes);
        const QList<RomajiSegment> segments = RomajiConverter(analyzer).convert(analyzer.text());
        QStringList hepburn;
        QString covered;
        for (const RomajiSegment& s : segments) {
            hepburn.append(s.hepburn);
            // The middle dot appears in no hepburn string, yet its text must still belong to some
            // segment, or this sum falls short of the input.
            covered += s.text;
        }
        EXPECT_EQ(hepburn.join(u'|'), QString::fromUtf8(c.segments));
        EXPECT_EQ(covered, analyzer.text());
    }
}
