// Everyday sentences on the installed analyser and the generated dictionary
// and pitch list (tools/build-data.sh): what a learner sees for every content
// word.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "language/dictionary.h"
#include "language/entry_choice.h"
#include "language/pitch_accent.h"
#include "language/tokenizer.h"
#include "support/qt_printers.h"

using namespace sorvane::language;

namespace {

// Tests just that both files exist, not what they hold. A stale dictionary therefore still runs
// the tests and shows up as failed comparisons.
bool data_generated() {
    return QFileInfo::exists(dictionary_db_path()) && QFileInfo::exists(pitch_data_path());
}

// A macro because GTEST_SKIP returns from the function it stands in. Inside a helper function it
// would leave the helper, and the test body would carry on without data.
#define REQUIRE_DATA()                                                                      \
    if (!data_generated()) GTEST_SKIP() << "run tools/build-data.sh to generate the data"

// Drops particles (助詞) and auxiliaries (助動詞) and keeps the rest, so prefixes such as お, suffixes
// such as さん and numbers such as 1,400 appear in the breakdown.
bool is_content(const Token& t) { return t.part_of_speech != u"助詞" && t.part_of_speech != u"助動詞"; }

// "surface[reading] first gloss" of each content word, joined by " | ".
QString breakdown(const QString& sentence) {
    QStringList out;
    for (const Token& t : tokenize(sentence)) {
        if (!is_content(t)) continue;
        const QList<DictEntry> entries = entries_for_token(t, [](const QString& w) { return lookup(w); });
        // A word without an entry shows "-", so a failed lookup stays visible in the joined
        // string, as in 1,400[せんよんひゃく] -.
        const QString gloss = entries.isEmpty() ? QStringLiteral("-") : entries.first().glosses.value(0);
        // Passing the three strings in one arg() call fills the markers in a single pass, so a
        // percent sign followed by a digit in a surface or gloss is not taken for a marker.
        out.append(QStringLiteral("%1[%2] %3").arg(t.surface, t.reading, gloss));
    }
    return out.join(QStringLiteral(" | "));
}

}  // namespace

// Compares the whole breakdown as one string, so a change in splitting, reading or entry choice
// shows in the same place. 行った gives 行っ[いっ] to go: the surface and reading stay inflected, た is
// dropped as an auxiliary, and the gloss is that of 行く.
TEST(Everyday, ReadingAndFirstMeaningOfEveryContentWord) {
    REQUIRE_DATA();
    // The glosses must equal the generated dictionary's text to the letter, notes in brackets
    // included. Latin words have an empty reading, as in iPhone[], and may still find an entry, as
    // Google does.
    const std::pair<const char*, const char*> cases[] = {
        {"昨日は友達と新しい映画を見に行った。",
         "昨日[きのう] yesterday | 友達[ともだち] friend | 新しい[あたらしい] new | 映画[えいが] movie | 見[み] to see | 行っ[いっ] to go"},
        {"政府は来年度の予算案を発表した。",
         "政府[せいふ] government | 来[らい] next (year, spring, etc.) | 年度[ねんど] fiscal year (usu. April 1 to March 31 in Japan) | 予算[よさん] estimate | 案[あん] idea | 発表[はっぴょう] announcement | し[し] to do"},
        {"東京の人口は約1,400万人です。",
         "東京[とうきょう] Tokyo | 人口[じんこう] population | 約[やく] approximately | 1,400[せんよんひゃく] - | 万[まん] 10,000 | 人[にん] counter for people"},
        {"明日の天気は雨でしょう。",
         "明日[あした] tomorrow | 天気[てんき] weather | 雨[あめ] rain"},
        {"お母さんは金曜日にiPhoneを2台買いました。",
         "お[お] honorific-polite-humble prefix | 母[かあ] mother | さん[さん] Mr. | 金曜[きんよう] Friday | 日[び] day | iPhone[] - | 2[に] - | 台[だい] counter for machines, incl. vehicles | 買い[かい] to buy"},
        {"すみません、駅はどこですか？",
         "すみません[すみません] excuse me | 駅[えき] railway station | どこ[どこ] where"},
        {"きょうはいいてんきですね。",
         "きょう[きょう] today | いい[いい] good | てんき[てんき] weather"},
        {"ねこがすきです。",
         "ねこ[ねこ] cat (esp. the domestic cat, Felis catus) | すき[すき] liked"},
        {"日本語の勉強は楽しいです。",
         "日本[にほん] Japan | 語[ご] language | 勉強[べんきょう] study | 楽しい[たのしい] enjoyable"},
        {"彼は毎朝7時に起きます。",
         "彼[かれ] he | 毎朝[まいあさ] every morning | 7[しち] - | 時[じ] hour | 起き[おき] to get up"},
        {"これ、めっちゃおいしいね！",
         "これ[これ] this | めっちゃ[めっちゃ] very | おいしい[おいしい] delicious"},
        {"今日は早く帰りたいなあ。",
         "今日[きょう] today | 早く[はやく] fast | 帰り[かえり] to return"},
        {"会議は午後2時から始まります。",
         "会議[かいぎ] meeting | 午後[ごご] afternoon | 2[に] - | 時[じ] hour | 始まり[はじまり] to begin"},
        {"新しいパソコンを買いたいけど、お金がない。",
         "新しい[あたらしい] new | パソコン[ぱそこん] personal computer | 買い[かい] to buy | お[お] honorific-polite-humble prefix | 金[かね] money | ない[ない] nonexistent"},
        {"先生がおっしゃったことを覚えていますか。",
         "先生[せんせい] teacher | おっしゃっ[おっしゃっ] to say | こと[こと] thing | 覚え[おぼえ] to memorize | い[い] to be (of animate objects)"},
        {"子供たちが公園で遊んでいる。",
         "子供[こども] child | たち[たち] pluralizing suffix (esp. for people and animals; formerly honorific) | 公園[こうえん] (public) park | 遊ん[あそん] to play (games, sports) | いる[いる] to be (of animate objects)"},
        {"この本は3.5キロもある。",
         "この[この] this | 本[ほん] book | 3.5[さんてんご] - | キロ[きろ] kilo- | ある[ある] to be"},
        {"ちょっと待って、すぐ行くから。",
         "ちょっと[ちょっと] a little | 待っ[まっ] to wait | すぐ[すぐ] immediately | 行く[いく] to go"},
        {"駅前のカフェでコーヒーを飲みました。",
         "駅前[えきまえ] in front of a station | カフェ[かふぇ] cafe | コーヒー[こーひー] coffee | 飲み[のみ] to drink"},
        {"彼女はGoogleで働いている。",
         "彼女[かのじょ] she | Google[] Google | 働い[はたらい] to work | いる[いる] to be (of animate objects)"},
        {"ありがとうございます、また来てください。",
         "ありがとうございます[ありがとうございます] thank you | また[また] again | 来[き] to come (spatially or temporally) | ください[ください] to give"},
        {"地震の影響で新幹線が止まっている。",
         "地震[じしん] earthquake | 影響[えいきょう] influence | 新[しん] new | 幹線[かんせん] main line | 止まっ[とまっ] to stop (moving) | いる[いる] to be (of animate objects)"},
        {"It was fun、また行こうね。",
         "It[] - | was[] was | fun[] fun | また[また] again | 行こう[いこう] to go"},
        {"円安が進み、物価が上がった。",
         "円安[えんやす] cheap yen | 進み[すすみ] to advance | 物価[ぶっか] prices of commodities | 上がっ[あがっ] to rise"},
    };
    for (const auto& [sentence, expected] : cases) {
        SCOPED_TRACE(sentence);
        // Not fatal, so the remaining sentences are still checked after a mismatch.
        EXPECT_EQ(breakdown(QString::fromUtf8(sentence)), QString::fromUtf8(expected));
    }
}

TEST(Everyday, ReadingsOfNumbersLatinWordsAndCompounds) {
    REQUIRE_DATA();
    // One text in three forms. The reading keeps the source text and puts kana in brackets after
    // words with kanji; a space marks where such a word begins, except at the start of the text.
    // The kana form separates tokens with spaces and spells numbers out, while romaji keeps the
    // digits: 2024年に gives "2024 年[ねん]に", "にせんにじゅうよ ねん に" and "2024 nen ni".
    const struct {
        const char* text;
        const char* reading;
        const char* kana;
        const char* romaji;
    } cases[] = {
        {"お母さんは金曜日にiPhoneを2台買いました。", "お 母[かあ]さんは 金曜[きんよう] 日[び]にiPhoneを2 台[だい] 買い[かい]ました。",
         "お かあ さん は きんよう び に iPhone を に だい かい まし た", "Okaasan wa kin'youbi ni iPhone o 2 dai kaimashita."},
        {"2024年に誕生日", "2024 年[ねん]に 誕生[たんじょう] 日[び]", "にせんにじゅうよ ねん に たんじょう び", "2024 nen ni tanjoubi"},
        {"日本語で1,000円", "日本[にほん] 語[ご]で1,000 円[えん]", "にほん ご で せん えん", "Nihongo de 1,000 en"},
        {"円周率は3.14です", "円周[えんしゅう] 率[りつ]は3.14です", "えんしゅう りつ は さんてんいちよん です", "Enshuuritsu wa 3.14 desu"},
        {"iPhoneとiPad", "iPhoneとiPad", "iPhone と iPad", "iPhone to iPad"},
        {"今日は天気", "今日[きょう]は 天気[てんき]", "きょう は てんき", "Kyou wa tenki"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(sentence_reading(text), QString::fromUtf8(c.reading));
        EXPECT_EQ(sentence_kana(text), QString::fromUtf8(c.kana));
        // Romaji follows pronunciation for particles, so は becomes wa and を becomes o. It joins お,
        // かあ and さん into Okaasan, and the apostrophe in kin'youbi keeps the n apart from the
        // following yo.
        EXPECT_EQ(to_romaji(text), QString::fromUtf8(c.romaji));
    }
}

TEST(Everyday, PitchOfTheDictionaryFormNeverAHomophone) {
    REQUIRE_DATA();
    // The card looks the pattern up by the dictionary form and its own reading.
    const struct {
        const char* text;
        const char* surface;
        const char* base_reading;
        // Optional because 0 is a real pattern: a missing one is nullopt and does not compare
        // equal to 0.
        std::optional<int> pattern;
    } cases[] = {
        {"学校に行った", "行っ", "いく", 0},
        {"パンを買いました", "買い", "かう", 0},
        {"六時に起きた", "起き", "おきる", 2},
        {"友達が来た", "来", "くる", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const QList<Token> tokens = tokenize(QString::fromUtf8(c.text));
        const auto it = std::find_if(tokens.begin(), tokens.end(),
                                     [&](const Token& t) { return t.surface == QString::fromUtf8(c.surface); });
        ASSERT_NE(it, tokens.end());
        // Checked before the pattern so that a failure tells a wrong reading from a wrong list
        // entry. For 行った the token 行っ is read いっ, but its dictionary form 行く must give いく.
        EXPECT_EQ(base_reading_of(*it), QString::fromUtf8(c.base_reading));
        EXPECT_EQ(get_pattern(it->dictionary_form, base_reading_of(*it)), c.pattern);
    }
    // The inflected reading never reaches a kana-only homophone (貝, 沖).
    EXPECT_EQ(get_pattern(QStringLiteral("買う"), QStringLiteral("かい")), std::nullopt);
    // The word and the reading have to match as a pair. 起きる with おきる has pattern 2 above, while
    // the same word with its stem おき must give nothing.
    EXPECT_EQ(get_pattern(QStringLiteral("起きる"), QStringLiteral("おき")), std::nullopt);
    EXPECT_EQ(get_pattern(QStringLiteral("行く"), QStringLiteral("いっ")), std::nullopt);
}

TEST(Everyday, RadicalsAreRealCharacters) {
    // The check also asks for the pitch list, so this test is skipped when that file alone is
    // absent.
    REQUIRE_DATA();
    const QList<KanjiInfo> sea = lookup_kanji(QStringLiteral("海"));
    // Fatal, because the next line indexes the first element.
    ASSERT_EQ(sea.size(), 1);
    // List comparison respects order, so 氵 has to come before 母.
    EXPECT_EQ(sea[0].components, QStringList({QStringLiteral("氵"), QStringLiteral("母")}));
    const QStringList found = search_by_radicals({QStringLiteral("亻"), QStringLiteral("木")});
    // Other characters may be found as well; the test asks just for these two.
    EXPECT_TRUE(found.contains(QStringLiteral("休")) && found.contains(QStringLiteral("体"))) << found.join(u' ').toStdString();
    // These are whole characters that contain a radical: 化 holds 亻 and 汁 holds 氵. The list must
    // offer the radical itself, so none of the four may appear in it.
    for (const QString& stand_in : {QStringLiteral("化"), QStringLiteral("汁"), QStringLiteral("艾"), QStringLiteral("阡")})
        EXPECT_FALSE(list_radicals().contains(stand_in)) << stand_in.toStdString();
}
