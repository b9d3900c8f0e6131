/*
 * Checks how analysed text becomes tokens, bracketed readings, spaced kana and romaji. Most tests
 * feed hand-written morphemes through a FakeAnalyzer, so the rules are tested apart from any
 * dictionary, and the text passed in comes from that same analyser to keep the two in step. The
 * remaining tests call the character mapping and the single-word furigana directly.
 */
#include "language/tokenizer.h"

#include <gtest/gtest.h>

#include "fake_analyzer.h"

using namespace sorvane::language;
using namespace sorvane::language::testing;

namespace {

// "surface:reading" of each token, space separated.
QString summary(const QList<Token>& tokens) {
    // A token without a reading still gets its colon, so 魑 shows as "魑:" and cannot be mistaken
    // for one that reads as itself.
    QStringList out;
    for (const Token& t : tokens) out.append(t.surface + u':' + t.reading);
    return out.join(u' ');
}

// One analysed text with the results of three functions on it: tokens is the summary of tokenize,
// reading comes from sentence_reading and kana from sentence_kana.
struct Case {
    const char* name;
    QList<Morpheme> morphemes;
    const char* tokens;
    const char* reading;
    const char* kana;
};

}  // namespace

// The three functions keep different things. tokenize drops white space and 補助記号 but keeps 記号 such
// as ＄. sentence_reading keeps every surface and adds brackets only to units with kanji and a
// reading. sentence_kana joins the tokens' readings with single spaces and falls back on the
// surface where the reading is empty. In the furigana row, a space is inserted before both 天気, but
// 雨 gets none because the text already has one there.
TEST(Tokenizer, ReadingRules) {
    const Case cases[] = {
        {"final full stop dropped by tokenize, kept in the reading",
         {morpheme("友達", "トモダチ", "名詞"), morpheme("が", "ガ", "助詞"),
          morpheme("くれ", "クレ", "動詞", "*", "くれる"), morpheme("た", "タ", "助動詞"),
          morpheme("。", "", "補助記号", "句点")},
         "友達:ともだち が:が くれ:くれ た:た",
         "友達[ともだち]がくれた。",
         "ともだち が くれ た"},
        {"white space dropped by tokenize, kept in the reading",
         {space("　"), morpheme("東京", "トウキョウ", "名詞"), space(" \t"), morpheme("と", "ト", "助詞"), space()},
         "東京:とうきょう と:と",
         "　東京[とうきょう] \tと ",
         "とうきょう と"},
        {"katakana folds to hiragana; marks and half-width stay",
         {morpheme("コーヒー", "コーヒー", "名詞"), morpheme("ヴァ", "ヴァ", "名詞"),
          morpheme("ァヵヶ", "ァヵヶ", "名詞"), morpheme("ヷヸヹヺ", "ヷヸヹヺ", "名詞"),
          morpheme("ヽヾ・ｱ", "ヽヾ・ｱ", "名詞")},
         "コーヒー:こーひー ヴァ:ゔぁ ァヵヶ:ぁゕゖ ヷヸヹヺ:ヷヸヹヺ ヽヾ・ｱ:ヽヾ・ｱ",
         "コーヒーヴァァヵヶヷヸヹヺヽヾ・ｱ",
         "こーひー ゔぁ ぁゕゖ ヷヸヹヺ ヽヾ・ｱ"},
        {"kanji without a reading: no brackets, surface in the kana",
         {morpheme("魑", "", "名詞"), morpheme("の", "ノ", "助詞")},
         "魑: の:の",
         "魑の",
         "魑 の"},
        {"kana-only units are never bracketed, whatever their reading",
         {morpheme("は", "ワ", "助詞"), morpheme("ネコ", "ネコ", "名詞"), morpheme("ABC", "エービーシー", "名詞")},
         "は:わ ネコ:ねこ ABC:えーびーしー",
         "はネコABC",
         "わ ねこ えーびーしー"},
        {"the bracket holds the whole unit's reading",
         {morpheme("食べ", "タベ", "動詞", "*", "食べる"), morpheme("々", "", "補助記号")},
         "食べ:たべ",
         "食べ[たべ]々",
         "たべ"},
        {"other symbols stay tokens",
         {morpheme("＄", "", "記号", "一般"), morpheme("「", "", "補助記号", "括弧開"), morpheme("本", "ホン", "名詞"),
          morpheme("」", "", "補助記号", "括弧閉")},
         "＄: 本:ほん",
         "＄「 本[ほん]」",
         "＄ ほん"},
        {"a bracketed unit after other text gets a space before it, as Anki's furigana wants",
         {morpheme("今日", "キョウ", "名詞"), morpheme("は", "ハ", "助詞"), morpheme("天気", "テンキ", "名詞"),
          morpheme("天気", "テンキ", "名詞"), space(), morpheme("雨", "アメ", "名詞")},
         "今日:きょう は:は 天気:てんき 天気:てんき 雨:あめ",
         "今日[きょう]は 天気[てんき] 天気[てんき] 雨[あめ]",
         "きょう は てんき てんき あめ"},
        {"empty text", {}, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeAnalyzer analyzer(c.morphemes);
        const QString text = analyzer.text();
        EXPECT_EQ(summary(tokenize(text, analyzer)), QString::fromUtf8(c.tokens));
        EXPECT_EQ(sentence_reading(text, analyzer), QString::fromUtf8(c.reading));
        EXPECT_EQ(sentence_kana(text, analyzer), QString::fromUtf8(c.kana));
    }
}

TEST(Tokenizer, TokenCopiesTheAnalysis) {
    Morpheme verb = morpheme("書い", "カイ", "動詞", "一般", "書く");
    // Slots 4 and 5 hold the conjugation type and form, which must reach the token along with the
    // rest of the list.
    verb.part_of_speech[4] = QStringLiteral("五段-カ行");
    verb.part_of_speech[5] = QStringLiteral("連用形-イ音便");
    verb.base_reading = QStringLiteral("カク");
    verb.lemma = QStringLiteral("書く");
    const FakeAnalyzer analyzer({verb});
    const QList<Token> tokens = tokenize(analyzer.text(), analyzer);
    ASSERT_EQ(tokens.size(), 1);
    // The readings カイ and カク arrive in katakana and are expected in hiragana. The fourth field
    // repeats the first part of speech on its own, and the whole list follows it.
    EXPECT_EQ(tokens[0], (Token{QStringLiteral("書い"), QStringLiteral("書く"), QStringLiteral("かい"),
                                QStringLiteral("動詞"), verb.part_of_speech, QStringLiteral("かく"),
                                QStringLiteral("書く")}));
}

TEST(Tokenizer, KatakanaMapCoversExactlyItsRange) {
    // Starts well below the katakana so that the punctuation and hiragana blocks are shown to pass
    // through unchanged too.
    for (char16_t c = 0x3000; c <= 0x30FF; ++c) {
        const QString mapped = detail::katakana_to_hiragana(QString(QChar(c)));
        // The two kana blocks lie 0x60 apart: ァ is 0x30A1 and ぁ is 0x3041. The range stops at ヶ
        // (0x30F6), because ヷ to ヺ after it have no single hiragana character and ー has to stay as
        // it is.
        const char16_t expected = (c >= 0x30A1 && c <= 0x30F6) ? char16_t(c - 0x60) : c;
        EXPECT_EQ(mapped, QString(QChar(expected))) << std::hex << int(c);
    }
}

// Brackets need a surface with kanji and a reading that is neither empty nor the same as the
// surface. 々 alone does not count as kanji here, so its reading is ignored.
TEST(Tokenizer, WordFurigana) {
    const struct {
        const char* surface;
        const char* reading;
        const char* expected;
    } cases[] = {
        {"便箋", "びんせん", "便箋[びんせん]"},
        {"びっくり", "びっくり", "びっくり"},
        {"びっくり", "ビックリ", "びっくり"},
        {"便箋", "", "便箋"},
        {"便箋", "便箋", "便箋"},
        {"便箋", "ビンセン", "便箋[ビンセン]"},  // the reading is taken as given
        {"食べる", "たべる", "食べる[たべる]"},
        {"々", "のま", "々"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(word_furigana(QString::fromUtf8(c.surface), QString::fromUtf8(c.reading)),
                  QString::fromUtf8(c.expected))
            << c.surface << " " << c.reading;
    }
}

// Spaces at both ends go, then the first character is capitalised if it is a plain romaji letter.
// A digit or an opening quote in first place leaves the word after it in lower case, as in "3 ji"
// and "\"neko\"", and éclair keeps its small é.
TEST(Tokenizer, RomajiCapitalAndTrim) {
    const struct {
        QList<Morpheme> morphemes;
        const char* expected;
    } cases[] = {
        {{}, ""},
        {{space("  ")}, ""},
        {{space(" "), morpheme("ねこ", "ネコ", "名詞"), space(" "), morpheme("と", "ト", "助詞"), space(" "),
          morpheme("いぬ", "イヌ", "名詞"), space("\u3000")},
         "Neko to inu"},
        {{morpheme("3", "サン", "名詞", "数詞"), morpheme("時", "ジ", "名詞", "普通名詞")}, "3 ji"},
        {{morpheme("「", "", "補助記号", "括弧開"), morpheme("ねこ", "ネコ", "名詞"),
          morpheme("」", "", "補助記号", "括弧閉")},
         "\"neko\""},
        {{morpheme("éclair", "エクレア", "名詞")}, "éclair"},  // a Latin word is written as it stands
        {{morpheme("魑", "", "名詞")}, "魑"},
    };
    for (const auto& c : cases) {
        const FakeAnalyzer analyzer(c.morphemes);
        EXPECT_EQ(to_romaji(analyzer.text(), analyzer), QString::fromUtf8(c.expected)) << qPrintable(analyzer.text());
    }
}
