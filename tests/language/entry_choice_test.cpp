/*
 * Checks which dictionary entry entries_for_token puts first for a token. Before each test the
 * fixture writes a small dictionary into a temporary folder and opens it, and both tests pass its
 * lookup to entries_for_token as a callback. The first test takes its tokens from the real MeCab
 * analyser; the second builds them by hand, so that chosen facts are absent or contradict each
 * other. The expected glosses depend on the order in which entries are added, so moving an
 * add_entry call can change what a test proves.
 */
#include "language/entry_choice.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "dictionary_fixture.h"
#include "language/mecab_analyzer.h"
#include "support/qt_printers.h"

using namespace sorvane::language;
using sorvane::testing::Fixture;

namespace {

// Each word's misleading entry comes first, as the dictionary orders them.
class EntryChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // null dict_.
        ASSERT_TRUE(dir_.isValid());
        const QString path = dir_.filePath(QStringLiteral("jamdict.db"));
        {
            // The inner block ends the Fixture's life before the Dictionary opens the same path.
            Fixture f(path);
            const QStringList pronoun{"pronoun"}, noun{"noun (common) (futsuumeishi)"};
            f.add_entry({"彼", "彼れ"}, {"あれ"}, {{{"that"}, pronoun}}, true);
            f.add_entry({"彼"}, {"かれ"}, {{{"he"}, pronoun}}, true);
            f.add_entry({"人"}, {"じん"}, {{{"-ian"}, {"suffix"}}}, true);
            f.add_entry({"人"}, {"ひと"}, {{{"man"}, noun}}, true);
            f.add_entry({"機能"}, {"きのう"}, {{{"function"}, noun}}, true);
            f.add_entry({"昨日"}, {"きのう", "さくじつ"},
                        {{{"yesterday"}, {"adverbial noun (fukushitekimeishi)", "noun (temporal) (jisoumeishi)"}}},
                        true);
            f.add_entry({"繰る"}, {"くる"}, {{{"to reel"}, {"Godan verb with 'ru' ending", "transitive verb"}}}, true);
            f.add_entry({"来る"}, {"くる"}, {{{"to come"}, {"Kuru verb - special class", "intransitive verb"}}}, true);
            f.add_entry({"来る"}, {"きたる"}, {{{"next"}, {"pre-noun adjectival (rentaishi)"}}}, true);
            f.add_entry({"或る"}, {"ある"}, {{{"a certain"}, {"pre-noun adjectival (rentaishi)"}}}, true);
            f.add_entry({"在る", "有る"}, {"ある"},
                        {{{"to be"}, {"Godan verb with 'ru' ending (irregular verb)", "intransitive verb"}}}, true);
            // いえ is the second reading here and this entry precedes 家, so the noun いえ reaches
            // "house" just when the token's other facts outrank the order of entries.
            f.add_entry({"否"}, {"いいえ", "いえ"}, {{{"no"}, {"interjection (kandoushi)"}}}, true);
            f.add_entry({"家"}, {"いえ"}, {{{"house"}, noun}}, true);
            f.add_entry({"上手"}, {"うわて"}, {{{"upper part"}, noun}}, true);
            f.add_entry({"日"}, {"にち"}, {{{"Sunday"}, noun}}, true);
            f.add_entry({"日"}, {"ひ"}, {{{"day"}, {"noun (temporal) (jisoumeishi)"}}}, true);
            f.add_entry({"鬼"}, {"おに"}, {{{"ogre", "it (in a game of tag)"}, noun}}, true);
            f.add_entry({}, {"グーグル"}, {{{"Google"}, noun}});
            // WAS differs from "was" in case alone, as Google does from "google", yet google must
            // match and was must not. Comparing glosses without regard to case is therefore not
            // enough.
            f.add_entry({}, {"ワス"}, {{{"WAS"}, noun}});
            f.add_entry({"上手"}, {"じょうず"}, {{{"skillful"}, {"adjectival nouns or quasi-adjectives (keiyodoshi)"}}},
                        true);
        }
        dict_ = std::make_unique<Dictionary>(path);
    }

    // Members are destroyed in reverse order, so dict_ goes before the folder that holds its file
    // is removed. Keep dir_ declared first.
    QTemporaryDir dir_;
    std::unique_ptr<Dictionary> dict_;
};

}  // namespace

TEST_F(EntryChoiceTest, FirstMeaningFitsTheTokenOnTheRealAnalyser) {
    const auto mecab = make_mecab_analyzer();
    const struct {
        const char* sentence;
        const char* surface;
        const char* gloss;
    } cases[] = {
        {"彼は学生です", "彼", "he"},                  // read かれ, not あれ
        {"人が多い", "人", "man"},                     // a noun read ひと
        {"日本人です", "人", "-ian"},                  // a suffix read じん
        {"きのう映画を見た", "きのう", "yesterday"},   // kana: the lemma 昨日 chooses
        {"友達がくる", "くる", "to come"},             // lemma 来る, not 繰る
        {"時間がある", "ある", "to be"},               // a verb: lemma 有る
        {"ある日のこと", "ある", "a certain"},         // a pre-noun adjectival
        {"いえに帰る", "いえ", "house"},               // a noun: lemma 家
        {"いえ、違います", "いえ", "no"},              // an interjection
        {"上手ですね", "上手", "skillful"},            // read じょうず
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentence);
        const QList<Token> tokens = tokenize(QString::fromUtf8(c.sentence), *mecab);
        // The whole surface must match, so a sentence that the analyser splits differently ends
        // the test at the assertion below instead of checking a wrong token.
        const auto it = std::find_if(tokens.begin(), tokens.end(),
                                     [&](const Token& t) { return t.surface == QString::fromUtf8(c.surface); });
        ASSERT_NE(it, tokens.end());
        const QList<DictEntry> entries = entries_for_token(*it, [this](const QString& w) { return dict_->lookup(w); });
        // first() needs a non-empty list, hence the fatal check before it.
        ASSERT_FALSE(entries.isEmpty());
        EXPECT_EQ(entries.first().glosses.value(0), QString::fromUtf8(c.gloss));
    }
}

TEST_F(EntryChoiceTest, TiesKeepTheDictionaryOrderAndFallbacksStay) {
    const auto lookup = [this](const QString& w) { return dict_->lookup(w); };
    // Nothing known of the token: the dictionary's own order.
    Token bare{QStringLiteral("彼"), QStringLiteral("彼"), QString(), QStringLiteral("名詞"), {}};
    // Both 彼 entries are pronouns and the token has no reading, so nothing separates them and
    // "that", added first, stays in front.
    EXPECT_EQ(entries_for_token(bare, lookup).first().glosses.value(0), QStringLiteral("that"));
    // A lemma without an entry read as the token is read: the kana form's entries.
    Token odd{QStringLiteral("くる"), QStringLiteral("くる"), QStringLiteral("くる"), QStringLiteral("動詞"),
              {QStringLiteral("動詞"), QStringLiteral("一般"), QStringLiteral("*"), QStringLiteral("*"),
               QStringLiteral("五段-ラ行"), QStringLiteral("終止形-一般")},
              QStringLiteral("くる"), QStringLiteral("家")};
    // The lemma 家 has an entry, but it is read いえ and not くる, so it cannot choose. Among the
    // entries for くる, 繰る was added before 来る and also fits the class 五段-ラ行.
    EXPECT_EQ(entries_for_token(odd, lookup).first().glosses.value(0), QStringLiteral("to reel"));
    // A voiced reading finds the entry read unvoiced: 日 read び is ひ.
    Token day{QStringLiteral("日"), QStringLiteral("日"), QStringLiteral("び"), QStringLiteral("名詞"),
              {QStringLiteral("名詞"), QStringLiteral("普通名詞"), QStringLiteral("副詞可能"), QStringLiteral("*"),
               QStringLiteral("*"), QStringLiteral("*")}};
    // No entry for 日 is read び, and the one read にち was added earlier, so ひ has to move up past
    // it.
    EXPECT_EQ(entries_for_token(day, lookup).first().glosses.value(0), QStringLiteral("day"));
    // A Latin word: only a loan word that means just it, not a gloss match.
    const auto latin = [&](const char* word) {
        const QString w = QString::fromUtf8(word);
        return entries_for_token(Token{w, w, QString(), QStringLiteral("名詞"), {}}, lookup);
    };
    // The entry 鬼 has the gloss "it (in a game of tag)", which must not make it a result for the
    // English word.
    EXPECT_TRUE(latin("it").isEmpty());
    EXPECT_TRUE(latin("was").isEmpty());
    // value(0) gives a default entry when the list is empty, so a miss fails the comparison
    // instead of reading past the end.
    EXPECT_EQ(latin("google").value(0).reading, QStringLiteral("グーグル"));
    EXPECT_EQ(latin("Google").value(0).reading, QStringLiteral("グーグル"));
    // An unknown dictionary form falls back to the surface.
    Token surface{QStringLiteral("上手"), QStringLiteral("上手い"), QStringLiteral("じょうず"), QStringLiteral("名詞"), {}};
    // 上手い has no entry, so 上手 is looked up instead. The token's reading じょうず does not reorder this
    // fallback: うわて was added first and stays first.
    EXPECT_EQ(entries_for_token(surface, lookup).first().glosses.value(0), QStringLiteral("upper part"));
}
