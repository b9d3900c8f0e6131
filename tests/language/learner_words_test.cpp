// Learner cases on the installed analyser and the generated dictionary: the
// romaji of word pieces, kana verbs read by their object, potentials, set
// phrases in romaji and readings near numbers, each with the fact it rests on.
#include <gtest/gtest.h>

#include "language/conjugation.h"
#include "language/romaji.h"
#include "language/tokenizer.h"
#include "learner_cases.h"

using namespace sorvane::language;
using namespace sorvane::language::testing;

namespace {

// The romaji over each token, "|" between.
QString pieces(const char* sentence) {
    const QList<Token> tokens = tokenize(QString::fromUtf8(sentence));
    QStringList out;
    // piece_romaji gets the whole list and an index, because a token does not settle its romaji
    // alone: 行っ can be written it- only once the t of the た after it is known.
    for (qsizetype i = 0; i < tokens.size(); ++i) out.append(piece_romaji(tokens, i));
    // The bar shows where tokens meet. One piece is added per token, so an empty piece would show
    // as two bars in a row. The expected strings have none, which means 、 and 。 must not come out
    // as tokens: gohan follows yoru directly although a comma stands between them.
    return out.join(u'|');
}

}  // namespace

// A hyphen at the end of a piece says that the word goes on in the next one; it is not the hyphen
// written between a name and さん. 田中さん is tanaka-|san and お金 is o-|kane in the same way, though
// to_romaji writes Tanaka-san with a hyphen and Okane without. Pieces are also lower case, even
// the first.
TEST(LearnerWords, PiecesAreRomanisedWithinTheirWord) {
    REQUIRE_DATA();
    const struct {
        const char* sentence;
        // A small っ at the end of a token takes the consonant that opens the next one: 思っ and て
        // give omot- and te, 待っ and て give mat- and te. 行った and いた differ by just this letter,
        // it-|ta against i-|ta.
        const char* romaji;
        const char* fact;
    } cases[] = {
        {"昨日行った", "kinou|it-|ta", "行った is itta: the small tsu doubles the t of た"},
        {"友達と行った。", "tomodachi|to|it-|ta", "行っ alone would read i, as in いた"},
        {"そこにいた", "soko|ni|i-|ta", "いた (was there) stays ita, told apart from itta"},
        {"そう思って", "sou|omot-|te", "思って is omotte, not Omo + te"},
        {"面白かった", "omoshirokat-|ta", "面白かった is omoshirokatta"},
        {"本を買った", "hon|o|kat-|ta", "買った is katta; を is o"},
        {"ちょっと待って", "chotto|mat-|te", "待って is matte"},
        {"持ってきた", "mot-|te|ki-|ta", "持って and きた: two words, each whole"},
        {"昨日の夜、ご飯を食べました。", "kinou|no|yoru|gohan|o|tabe-|mashi-|ta",
         "a verb keeps its auxiliaries: tabemashita"},
        {"学校に行きます", "gakkou|ni|iki-|masu", "行きます is ikimasu"},
        {"私は駅へ行かない", "watashi|wa|eki|e|ika-|nai", "particles は and へ are said wa and e"},
        {"田中さんが来た", "tanaka-|san|ga|ki-|ta", "さん after a name is part of the name's word"},
        {"お金がない", "o-|kane|ga|nai", "お joins its noun: okane"},
        {"日本人です", "nihon-|jin|desu", "人 after a country is part of the word"},
        {"雑誌を読んだ", "zasshi|o|yon-|da", "one unit with a small tsu inside stays whole; 読んだ is yonda"},
        {"ありがとうございます", "arigatou gozaimasu", "a set phrase is one chip, written word by word"},
    };
    for (const auto& c : cases) EXPECT_EQ(pieces(c.sentence), QString::fromUtf8(c.romaji)) << c.fact;
}

// These verbs have homophones, and the reading in a row is simply the tapped kana, so the meaning
// has to show which verb was picked. The clue is mostly the noun the verb goes with. Rows marked
// "must not fire" keep a noun outside a rule from being drawn into it, such as 塩 when 写真 turns とる
// into taking a photo.
TEST(LearnerWords, KanaVerbsByTheirObject) {
    REQUIRE_DATA();
    // The tapped word is the piece the analyser cuts off, so it can be as short as き: セーターをきた must
    // be "to wear" and 友達がきた "to come". ない splits three ways, an animal's sound after 鳥が, crying
    // after 赤ちゃんが and the adjective after お金が. In バイオリンをゆっくりひきます an adverb stands between, so
    // looking just at the words directly before the verb would miss the object.
    const Case cases[] = {
        {"ピアノをひく。", "ひく", "ひく", "to play (a stringed or keyboard instrument)", "an instrument is played: 弾く, not 引く"},
        {"ギターをひいている。", "ひい", "ひい", "to play (a stringed or keyboard instrument)", "ギター: 弾く"},
        {"毎日バイオリンをゆっくりひきます。", "ひき", "ひき", "to play (a stringed or keyboard instrument)",
         "an adverb between the object and the verb"},
        {"コーヒー豆をひく。", "ひく", "ひく", "to grind (e.g. coffee beans)", "beans are ground: 挽く"},
        {"かぜをひいた。", "ひい", "ひい", "to pull", "風邪を引く stays 引く (must not fire)"},
        {"シャツをきる。", "きる", "きる", "to wear (in modern Japanese, from the shoulders down)", "a garment: 着る, not 切る"},
        {"セーターをきた。", "き", "き", "to wear (in modern Japanese, from the shoulders down)",
         "a garment: 着た, not 来た"},
        {"着物をきて出かけた。", "き", "き", "to wear (in modern Japanese, from the shoulders down)", "着物をきて: 着る"},
        {"紙をきる。", "きる", "きる", "to cut", "paper is cut: 切る (must not fire)"},
        {"友達がきた。", "き", "き", "to come (spatially or temporally)", "a person comes: 来る (must not fire)"},
        {"息をはく。", "はく", "はく", "to spit up", "breath: 吐く, not 履く"},
        {"床をはく。", "はく", "はく", "to sweep", "a floor is swept: 掃く"},
        {"靴をはく。", "はく", "はく", nullptr, "shoes: 履く (must not fire)"},
        {"めがねをかける。", "かける", "かける", "to hang up (e.g. a coat, a picture on the wall)", "glasses: 掛ける (must not fire)"},
        {"写真をとった。", "とっ", "とっ", "to take (a photo)", "a photo is taken: 撮る, not 取る"},
        {"ビデオをとる。", "とる", "とる", "to take (a photo)", "a video: 撮る"},
        {"塩をとってください。", "とっ", "とっ", "to take", "passing the salt: 取る (must not fire)"},
        {"蚊にさされた。", "ささ", "ささ", "to stab", "a mosquito stings: 刺す"},
        {"時計が三時をさす。", "さす", "さす", "to point", "a clock points at three: 指す"},
        {"雨なので傘をさす。", "さす", "さす", nullptr, "an umbrella: 差す (must not fire)"},
        {"音楽をきく。", "きく", "きく", "to hear", "music is listened to: 聞く, not 利く"},
        {"先生の話をきく。", "きく", "きく", "to hear", "a talk: 聞く"},
        {"席をたつ。", "たつ", "たつ", "to stand", "leaving one's seat: 立つ, not 経つ"},
        {"そこにたっている。", "たっ", "たっ", "to stand", "standing there: 立つ"},
        {"駅前にビルがたった。", "たっ", "たっ", "to be erected", "a building: 建つ"},
        {"時間がたつのは早い。", "たつ", "たつ", "to pass (of time)", "time passes: 経つ (must not fire)"},
        {"あれから三年たった。", "たっ", "たっ", "to pass (of time)", "three years pass: 経つ"},
        {"しばらくたってから電話した。", "たっ", "たっ", "to pass (of time)", "after a while: 経つ (must not fire)"},
        {"風がふく。", "ふく", "ふく", "to blow (of the wind)", "the wind blows: 吹く, not 拭く"},
        {"口笛をふく。", "ふく", "ふく", "to blow (of the wind)", "a whistle: 吹く"},
        {"テーブルをふく。", "ふく", "ふく", "to wipe", "a table is wiped: 拭く (must not fire)"},
        {"電気をつける。", "つける", "つける", "to turn on", "the light: 点ける"},
        {"名前をつける。", "つける", "つける", "to attach", "a name: 付ける (must not fire)"},
        {"ドアをしめる。", "しめる", "しめる", "to close", "a door: 閉める, not 締める"},
        {"ネクタイをしめる。", "しめる", "しめる", "to tie", "a tie: 締める, not 湿る"},
        {"体重をはかる。", "はかる", "はかる", "to measure", "weight: 量る, not 図る"},
        {"切手をはる。", "はる", "はる", "to stick", "a stamp: 貼る, not 張る"},
        {"のどがかわいた。", "かわい", "かわい", "to be thirsty", "the throat: 渇く"},
        {"洗濯物がかわいた。", "かわい", "かわい", "to get dry", "laundry dries: 乾く (must not fire)"},
        {"席をあけてください。", "あけ", "あけ", "to make space", "making room: 空ける, not 開ける"},
        {"窓をあける。", "あける", "あける", "to open (a door, etc.)", "a window: 開ける (must not fire)"},
        {"銃をうつ。", "うつ", "うつ", "to shoot (at)", "a gun: 撃つ"},
        {"ボールをうつ。", "うつ", "うつ", "to hit", "a ball: 打つ (must not fire)"},
        {"鳥がないている。", "ない", "ない", "to make sound (of an animal)", "a bird sings: 鳴く, not 無い"},
        {"犬がないた。", "ない", "ない", "to make sound (of an animal)", "a dog barks: 鳴く"},
        {"赤ちゃんがないている。", "ない", "ない", "to cry", "a baby cries: 泣く"},
        {"ねこをかっています。", "かっ", "かっ", "to keep (a pet or other animal)", "a cat is kept: 飼う, not 買う"},
        {"うちで犬をかう。", "かう", "かう", "to keep (a pet or other animal)", "a dog: 飼う"},
        {"パンをかう。", "かう", "かう", "to buy", "bread is bought: 買う (must not fire)"},
        {"母にプレゼントをおくる。", "おくる", "おくる", "to give (as a gift)", "a present: 贈る, not 送る"},
        {"手紙をおくる。", "おくる", "おくる", "to send (a thing)", "a letter: 送る (must not fire)"},
        {"サイズがあわない。", "あわ", "あわ", "to come together", "a size fits: 合う, not 会う"},
        {"このスープは口にあう。", "あう", "あう", "to come together", "to one's taste: 合う"},
        {"友達にあう。", "あう", "あう", "to meet", "a friend: 会う (must not fire)"},
        {"駅につく。", "つく", "つく", "to arrive at", "arriving at a station: 着く, not 付く"},
        {"やっと空港についた。", "つい", "つい", "to arrive at", "the airport: 着く"},
        {"電気がつかない。", "つか", "つか", "to be lit (e.g. electricity comes on)", "a light comes on: 点く"},
        {"紙をおって鶴を作る。", "おっ", "おっ", "to break", "paper is folded: 折る, not 居る"},
        {"そこにおります。", "おり", "おり", nullptr, "おる after に is 居る (must not fire)"},
        {"お金がない。", "ない", "ない", "nonexistent", "ない alone is 無い (must not fire)"},
        {"時間がないです。", "ない", "ない", "nonexistent", "ないです is 無い (must not fire)"},
    };
    // Some verbs have more than two outcomes here: はく goes with breath, a floor or shoes, and つく
    // with a station or a light. A clue added for one noun has to leave the verb's other rows as
    // they are.
    for (const Case& c : cases) check(c);
}

// Spaces cannot simply follow token borders: ありがとうございます is one token and yet two written words.
// Family words show that さん cannot decide alone either: おじいさん takes it without a hyphen, while
// 田中さん needs one.
TEST(LearnerWords, SetPhrasesAndFamilyWordsInRomaji) {
    REQUIRE_DATA();
    const struct {
        const char* text;
        const char* romaji;
        const char* fact;
    } cases[] = {
        {"ありがとうございます", "Arigatou gozaimasu", "Hepburn writes ございます apart"},
        {"昨日はありがとうございました", "Kinou wa arigatou gozaimashita", "the past form too"},
        {"どうもありがとう", "Doumo arigatou", "どうも is a word of its own"},
        {"よろしくお願いします", "Yoroshiku onegai shimasu", "three words: yoroshiku onegai shimasu"},
        {"コーヒーをお願いします", "Koohii o onegai shimasu", "onegai shimasu"},
        {"おはようございます", "Ohayou gozaimasu", "ohayou gozaimasu"},
        {"ごちそうさまでした", "Gochisousama deshita", "gochisousama deshita; さま is part of the word"},
        {"申し訳ありません", "Moushiwake arimasen", "moushiwake arimasen"},
        {"ごめんなさい", "Gomen nasai", "gomen nasai"},
        {"どういたしまして", "Dou itashimashite", "dou itashimashite"},
        {"お先に失礼します", "Osaki ni shitsurei shimasu", "osaki ni shitsurei shimasu"},
        {"気をつけて", "Ki o tsukete", "ki o tsukete"},
        {"すみません", "Sumimasen", "one word"},
        {"いただきます", "Itadakimasu", "one word"},
        {"いってらっしゃい", "Itterasshai", "one word"},
        {"いってきます", "Itte kimasu", "te-form and the verb after it: itte kimasu"},
        {"おじいさん", "Ojiisan", "a family word with さん is one word, not Ojii-san"},
        {"おばあさんが来た", "Obaasan ga kita", "obaasan"},
        {"お母さんに電話した", "Okaasan ni denwa shita", "okaasan"},
        {"お兄さんは学生です", "Oniisan wa gakusei desu", "oniisan"},
        {"皆さん、こんにちは", "Minasan, konnichiwa", "minasan"},
        {"田中さんが来た", "Tanaka-san ga kita", "after a name, さん keeps its hyphen (must not change)"},
        {"山田様", "Yamada-sama", "様 after a name keeps its hyphen (must not change)"},
        {"ジョーさんと話した", "Joo-san to hanashita", "after a name in katakana too"},
    };
    // Some phrases stand inside a longer sentence, where the capital goes to the opening word and
    // not to the phrase: "Kinou wa arigatou gozaimashita", against "Arigatou gozaimasu" alone.
    for (const auto& c : cases) EXPECT_EQ(to_romaji(QString::fromUtf8(c.text)), QString::fromUtf8(c.romaji)) << c.fact;
}

// One-kanji する verbs fall into two groups that their spelling does not show: 得する gives 得できる but
// 愛する gives 愛せる. What separates them is whether the short verb, 得す or 愛す, is an everyday word, so
// a rule on the spelling needs the dictionary to help it.
TEST(LearnerWords, PotentialsThatExist) {
    REQUIRE_DATA();
    const struct {
        const char* sentence;
        const char* verb;
        const char* potential;  // nullptr: none at all
        const char* fact;
    } cases[] = {
        {"それで得する。", "得する", "得できる", "得す is no verb: 得せる is not a word"},
        {"時間を要する。", "要する", "要できる", "要す is a rare literary form: 要せる is not a word"},
        {"会社に属する。", "属する", "属できる", "属せる is not a word"},
        {"彼に対する。", "対する", "対できる", "対せる is not a word"},
        {"客に接する。", "接する", "接できる", "接す is no verb: 接せる is not a word"},
        {"家族を愛する。", "愛する", "愛せる", "愛す is an everyday verb: 愛せる is right (must not change)"},
        {"英語に訳する。", "訳する", "訳せる", "訳す is an everyday verb: 訳せる (must not change)"},
        {"名前を略する。", "略する", "略せる", "略す is an everyday verb: 略せる (must not change)"},
        {"日本語が話せる。", "話せる", nullptr, "話せる is 話す's potential with an entry of its own"},
        {"漢字が書ける。", "書ける", nullptr, "書ける is 書く's potential"},
        {"にほんごがはなせる。", "はなせる", nullptr, "written in kana, still 話す's potential"},
        {"料理ができる。", "できる", nullptr, "できる means 'to be able': no できられる"},
        {"一人でも出来る。", "出来る", nullptr, "出来る is the same word"},
    };
    for (const auto& c : cases) {
        // Adds the fact to each failure reported during this pass of the loop, so the checks below
        // need not print it themselves.
        SCOPED_TRACE(c.fact);
        const QList<Token> tokens = tokenize(QString::fromUtf8(c.sentence));
        // Looks for the verb by its whole surface, so 得する cut into 得 and する would have no match.
        // The breakdown printed by the next check then shows how the sentence was cut.
        const auto verb = std::find_if(tokens.begin(), tokens.end(),
                                       [&](const Token& t) { return t.surface == QString::fromUtf8(c.verb); });
        ASSERT_NE(verb, tokens.end()) << breakdown(tokens).toStdString();
        const auto set = get_conjugations(*verb);
        // The optional is read through -> below, so an empty one has to stop the test. Like the
        // fatal check before it, this leaves the whole function, and the rows after a failing one
        // are not run.
        ASSERT_TRUE(set.has_value());
        QStringList labels, potentials;
        // Labels and potentials are gathered over the three lists as a whole, so a form counts
        // whichever list it is in, and one found in two lists counts twice.
        for (const auto* list : {&set->core, &set->extended, &set->full})
            for (const ConjugatedForm& f : *list) {
                labels.append(f.label);
                if (f.label == u"Potential") potentials.append(f.text);
            }
        if (c.potential) {
            // Comparing with a list of one asks for exactly one potential. None fails, and so do
            // two, even if one of them is right: 愛する may not offer 愛できる beside 愛せる.
            EXPECT_EQ(potentials, QStringList{QString::fromUtf8(c.potential)});
        } else {
            // These verbs already say that something can be done, so the related forms are refused
            // along with the potential. Labels are matched by their exact text, so renaming one
            // means renaming it here too.
            for (const char* label : {"Potential", "Passive", "Causative", "Volitional", "Imperative"})
                EXPECT_FALSE(labels.contains(QString::fromUtf8(label))) << label;
            // Keeps the refusals above from passing on an empty set. The verb must still conjugate
            // otherwise, as 話せる does to its past 話せた.
            EXPECT_TRUE(labels.contains(QStringLiteral("Past")));
        }
    }
    // Without the dictionary's word the rule stays as it was: one kanji, せる.
    EXPECT_EQ(get_conjugations(QStringLiteral("得する"), {QStringLiteral("動詞"), QStringLiteral("一般"), QStringLiteral("*"),
                                                        QStringLiteral("*"), QStringLiteral("サ行変格"), QStringLiteral("*")},
                               [](const QString&) { return false; })
                  ->extended.value(0)
                  .text,
              QStringLiteral("得できる"));
}

// A kanji right after a counter may be a noun of its own, like 薬 after 二回 or 紙 after 三枚, or a
// suffix on the counter, like 目 after 二回 or 分 after 三人. The position is the same in both, so a
// rule that goes by position alone would get one group wrong.
TEST(LearnerWords, ReadingsNearNumbers) {
    REQUIRE_DATA();
    // The time rows change what stands before the numeral and keep the reading fixed: 四 is よ at
    // the start of a sentence and after 朝, 午前, 午後 and 今朝. A word in front must not pull the
    // numeral away from the 時 that decides its reading. 分 is also checked away from the clock: in
    // 三人分 it is ぶん, a share, not the minutes of さんぷん.
    const Case cases[] = {
        {"一日二回薬を飲む。", "薬", "くすり", "medicine", "the counter 回 does not change the noun after it"},
        {"二回薬を飲む。", "回", "かい", nullptr, "二回 にかい"},
        {"毎日三回薬を塗る。", "薬", "くすり", nullptr, "a noun after a counter keeps its reading"},
        {"三枚紙を買う。", "紙", "かみ", "paper", "paper after 三枚 is かみ, not the suffix し"},
        {"二回目です。", "目", "め", nullptr, "目 goes on the counter: にかいめ (must not change)"},
        {"二年生です。", "生", "せい", nullptr, "生 goes on the counter: にねんせい (must not change)"},
        {"五人組の歌手", "組", "ぐみ", nullptr, "組 goes on the counter: ごにんぐみ (must not change)"},
        {"三人分の料理", "分", "ぶん", nullptr, "分 goes on the counter: さんにんぶん (must not change)"},
        {"四時に起きた。", "四", "よ", nullptr, "四時 alone is よじ"},
        {"朝四時に起きた。", "四", "よ", nullptr, "朝四時: a time after 朝 is still よじ"},
        {"午前四時に起きた。", "四", "よ", nullptr, "午前四時 is ごぜんよじ"},
        {"午後四時に会う。", "四", "よ", nullptr, "午後四時 is ごごよじ"},
        {"朝七時に出る。", "七", "しち", nullptr, "朝七時 is あさしちじ"},
        {"明日の朝四時に出発する。", "四", "よ", nullptr, "朝四時 after の too"},
        {"今朝四時に地震があった。", "四", "よ", nullptr, "今朝四時 is けさよじ"},
        {"夜九時に寝る。", "九", "く", nullptr, "夜九時 is よるくじ"},
        {"午前九時から始まる。", "九", "く", nullptr, "午前九時 is ごぜんくじ"},
    };
    for (const Case& c : cases) check(c);
}
