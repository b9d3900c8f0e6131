// Learner cases on the installed analyser and the generated dictionary
// (tools/build-data.sh): each sentence with the word a learner taps, the
// reading and first meaning the card must show, and the fact that says so.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "language/conjugation.h"
#include "language/dictionary.h"
#include "language/entry_choice.h"
#include "language/romaji.h"
#include "language/tokenizer.h"
#include "learner_cases.h"
#include "support/qt_printers.h"

using namespace sorvane::language;
using namespace sorvane::language::testing;

// A numeral and its counter are separate tokens, and each carries its own half of the spoken form,
// so a sound change can show on either side. 水を1杯ください is listed twice for that reason: tapping 1
// must give いっ and tapping 杯 must give ぱい, which together make いっぱい. A change to how one half is
// read has to keep the other half fitting it.
TEST(Learner, CountersAndNumbers) {
    // Stands ahead of the table and the calls, because the expectations depend on the installed
    // analyser and the generated dictionary, not on anything built in the test.
    REQUIRE_DATA();
    // The fields are the sentence, the tapped word as written there, its reading, its first
    // meaning and the fact behind the row; null marks what a row makes no claim about. Neither
    // numeral nor counter settles the sound alone: after 3, 杯 is ばい and 本 is ぼん but 分 is ぷん, while
    // 本 after 4 stays ほん. Written numbers are taken whole, so 1,000 is tapped with its comma, and
    // 2024 ends in よ with ねん left to 年.
    const Case cases[] = {
        {"コーヒーを三杯飲んだ。", "杯", "ばい", nullptr, "杯 after さん is voiced: さんばい"},
        {"ビールを3杯ください。", "杯", "ばい", nullptr, "the same for a digit: 3杯 さんばい"},
        {"水を1杯ください。", "杯", "ぱい", nullptr, "after いっ the h-row is half-voiced: いっぱい"},
        {"水を1杯ください。", "1", "いっ", nullptr, "いち is cut short before 杯: いっぱい"},
        {"トイレは何階ですか。", "階", "がい", nullptr, "何階 is なんがい"},
        {"事務所は三階にあります。", "階", "がい", nullptr, "三階 is said さんがい"},
        {"猫が十匹いる。", "十", "じゅっ", nullptr, "十 before a counter is じゅっ today, not じっ"},
        {"猫が十匹いる。", "匹", "ぴき", nullptr, "匹 after っ is ぴき"},
        {"犬が3匹います。", "匹", "びき", nullptr, "3匹 さんびき"},
        {"鉛筆が千本ある。", "本", "ぼん", nullptr, "千本 せんぼん"},
        {"鉛筆が千本ある。", "千", "せん", nullptr, "千本 is the numeral 千 and a counter, not a place name"},
        {"ペンを3本買った。", "本", "ぼん", nullptr, "3本 さんぼん, not さんぽん"},
        {"ペンを6本買った。", "6", "ろっ", nullptr, "6本 ろっぽん"},
        {"傘を4本持っている。", "本", "ほん", nullptr, "4本 よんほん"},
        {"あと八分で着きます。", "八", "はっ", nullptr, "八分 はっぷん"},
        {"あと八分で着きます。", "分", "ぷん", nullptr, "八分 はっぷん"},
        {"駅まで10分かかる。", "10", "じゅっ", nullptr, "10分 じゅっぷん"},
        {"駅まで10分かかる。", "分", "ぷん", nullptr, "10分 じゅっぷん"},
        {"3分待ってください。", "分", "ぷん", nullptr, "3分 さんぷん"},
        {"カップラーメンは三分でできる。", "分", "ぷん", "minute (unit of time)", "三分 is three minutes, not a third"},
        {"5分だけ休もう。", "分", "ふん", nullptr, "5分 ごふん"},
        {"四人で行きました。", "四", "よ", nullptr, "四人 よにん"},
        {"4人で食べた。", "4", "よ", nullptr, "4人 よにん"},
        {"家族は5人です。", "人", "にん", "counter for people", "人 after a numeral counts people"},
        {"毎朝七時に起きる。", "七", "しち", nullptr, "七時 しちじ"},
        {"7時に会いましょう。", "7", "しち", nullptr, "7時 しちじ"},
        {"4時に帰ります。", "4", "よ", nullptr, "4時 よじ"},
        {"9時から始まる。", "9", "く", nullptr, "9時 くじ"},
        {"4月に入学した。", "4", "し", nullptr, "4月 しがつ"},
        {"9月は涼しい。", "9", "く", nullptr, "9月 くがつ"},
        {"5月に旅行します。", "月", "がつ", "month", "月 after a numeral is the month, not the moon"},
        {"3日に会おう。", "3", "みっ", nullptr, "3日 みっか"},
        {"3日に会おう。", "日", "か", nullptr, "3日 みっか"},
        {"20日は休みです。", "20", "はつ", nullptr, "20日 はつか"},
        {"8日に出発する。", "8", "よう", nullptr, "8日 ようか"},
        {"1回だけ見た。", "1", "いっ", nullptr, "1回 いっかい"},
        {"一回やってみて。", "一", "いっ", nullptr, "一回 いっかい"},
        {"本を2冊借りた。", "冊", "さつ", nullptr, "2冊 にさつ"},
        {"本を8冊借りた。", "8", "はっ", nullptr, "8冊 はっさつ"},
        {"靴を三足買った。", "足", "ぞく", nullptr, "三足 さんぞく"},
        {"息子は1歳です。", "1", "いっ", nullptr, "1歳 いっさい"},
        {"車を2台買いました。", "台", "だい", "counter for machines, incl. vehicles", "台 after a numeral counts machines"},
        {"週に3回泳ぐ。", "回", "かい", "counter for occurrences", "回 counts occurrences"},
        {"2024年に卒業した。", "2024", "にせんにじゅうよ", nullptr, "2024年 にせんにじゅうよねん"},
        {"1,000円です。", "1,000", "せん", nullptr, "1,000 is read せん"},
        {"三百円です。", "三百", "さんびゃく", "300", "三百 さんびゃく"},
        {"りんごを300個買った。", "300", "さんびゃく", nullptr, "300 さんびゃく"},
        {"8000円でした。", "8000", "はっせん", nullptr, "8000 はっせん"},
        {"二十人が来た。", "二十", "にじゅう", "twenty", "a numeral means the number, not an age"},
        {"十日に帰ります。", "日", "か", nullptr, "十日 とおか"},
        {"11日は月曜日だ。", "日", "にち", nullptr, "11日 じゅういちにち"},
        {"14日に会議がある。", "14", "じゅうよっ", nullptr, "14日 じゅうよっか"},
        {"一日中雨だった。", "中", "じゅう", nullptr, "一日中 いちにちじゅう: the compound is read whole"},
        {"4時間寝た。", "4", "よ", nullptr, "4時間 よじかん"},
        {"空に三日月が見える。", "三日月", "みかづき", "new moon", "三日月 is one word read みかづき"},
        {"十は二つの五だ。", "十", "じゅう", "ten", "十 alone is the number ten, not an age"},
    };
    // Several rows come once with a digit and once with a kanji numeral, such as 3杯 and 三杯 or 7時
    // and 七時. The text differs but the spoken form does not, so a rule has to cover both
    // spellings.
    for (const Case& c : cases) check(c);
}

// Much of this table sets one spelling against itself in two contexts. Rows marked "must not fire"
// are the other side of a rule: they hold the reading that a rule written too broadly would
// overturn, so they are the rows to watch when a rule is widened.
TEST(Learner, ReadingsThatDependOnContext) {
    REQUIRE_DATA();
    // 行った is the past of both 行く and 行う, so the form cannot decide and the words before it do: に,
    // と, へ and まで go with いっ, を with おこなっ. For 開く the particle is not enough, since ドアが takes あく
    // but 桜の花が takes ひらく, so the subject counts too. In 辛くて食べられない no food is named, and the clue
    // lies in the verb that follows.
    const Case cases[] = {
        {"何を食べたい？", "何", "なに", nullptr, "何 before を is なに"},
        {"何が好きですか。", "何", "なに", nullptr, "何 before が is なに"},
        {"何も言わなかった。", "何", "なに", nullptr, "何も なにも"},
        {"何か飲みますか。", "何", "なに", nullptr, "何か なにか"},
        {"それは何？", "何", "なに", nullptr, "何 alone is なに"},
        {"何の本ですか。", "何", "なん", nullptr, "何の なんの (must not fire)"},
        {"これは何ですか。", "何", "なん", nullptr, "何です なんです (must not fire)"},
        {"何と言いましたか。", "何", "なん", nullptr, "何と なんと (must not fire)"},
        {"何人来ますか。", "何", "なん", nullptr, "何 before a counter is なん"},
        {"友達と大阪に行った。", "行っ", "いっ", "to go", "に … 行った is 行く"},
        {"友達と行った店はおいしかった。", "行っ", "いっ", "to go", "と 行った is 行く"},
        {"学校へ行った。", "行っ", "いっ", "to go", "へ 行った is 行く"},
        {"会議を行った。", "行っ", "おこなっ", "to perform", "を 行った is 行う (must not fire)"},
        {"調査を行った。", "行っ", "おこなっ", "to perform", "調査を行う (must not fire)"},
        {"窓が開いている。", "開い", "あい", "to open (e.g. doors)", "窓が開く is intransitive あく"},
        {"ドアが開いた。", "開い", "あい", nullptr, "ドアが開く あく"},
        {"店が開くのは十時だ。", "開く", "あく", nullptr, "店が開く あく"},
        {"本を開いてください。", "開い", "ひらい", nullptr, "本を開く ひらく (must not fire)"},
        {"桜の花が開いた。", "開い", "ひらい", nullptr, "flowers open out: ひらく (must not fire)"},
        {"人気のない道を歩いた。", "人気", "ひとけ", "sign of life", "人気のない ひとけ"},
        {"この店は人気がある。", "人気", "にんき", "popularity", "人気がある にんき (must not fire)"},
        {"彼女は歌が上手だ。", "上手", "じょうず", "skillful", "上手だ じょうず (must not fire)"},
        {"相手の方が一枚上手だった。", "上手", "うわて", nullptr, "一枚上手 うわて"},
        {"生物は早めにお召し上がりください。", "生物", "なまもの", "raw food", "food context: なまもの"},
        {"海には多くの生物がいる。", "生物", "せいぶつ", "living thing", "せいぶつ (must not fire)"},
        {"このカレーは辛い。", "辛い", "からい", "spicy", "辛い カレー からい"},
        {"辛いラーメンが好きだ。", "辛い", "からい", "spicy", "辛い ラーメン からい"},
        {"辛くて食べられない。", "辛く", "からく", "spicy", "辛くて食べられない からい"},
        {"仕事が辛い。", "辛い", "つらい", "painful", "仕事が辛い つらい (must not fire)"},
        {"別れは辛いものだ。", "辛い", nullptr, nullptr, "(either reading; no crash)"},
        {"川で泳いだ。", "川", "かわ", "river", "a lone 川 is かわ, not がわ"},
        {"大きな川が流れている。", "川", "かわ", nullptr, "川 after 大きな is かわ"},
        {"私は学生です。", "私", "わたし", "I", "私 わたし, not わたくし"},
        {"明日は雨です。", "明日", "あした", "tomorrow", "明日 あした, not あす"},
        {"明後日また来ます。", "明後日", "あさって", nullptr, "明後日 あさって"},
        {"一昨日雨が降った。", "一昨日", "おととい", "day before yesterday", "一昨日 おととい, one word"},
        {"日本に行ったことがある。", "日本", "にほん", "Japan", "日本 alone is にほん, as the dictionary lists first"},
        {"日本人です。", "日本", "にほん", nullptr, "日本人 にほんじん"},
        {"あめがふる。", "あめ", "あめ", "rain", "kana ふる with あめ: 雨"},
        {"目が開かない。", "開か", "あか", nullptr, "目が開く あく"},
        {"口を開く。", "開く", "ひらく", nullptr, "口を開く ひらく (must not fire)"},
        {"人気の少ない公園。", "人気", "ひとけ", nullptr, "人気の少ない ひとけ"},
        {"人生は辛い。", "辛い", "つらい", nullptr, "辛い without food is つらい (must not fire)"},
        {"辛い料理が苦手だ。", "辛い", "からい", nullptr, "辛い 料理 からい"},
        {"京都へ行った。", "行っ", "いっ", nullptr, "へ 行った is 行く"},
        {"北海道まで行った。", "行っ", "いっ", nullptr, "まで 行った is 行く"},
    };
    // 日本人です is tapped on 日本 alone, so 人 has to be a token of its own. The romaji tests expect the
    // two joined again, as Nihonjin.
    for (const Case& c : cases) check(c);
}

// The tapped word is the whole phrase, so the tokenizer has to hand the phrase out as one token.
// Longer phrases win over shorter ones inside them: どうもありがとうございます contains ありがとうございます, and
// よろしくお願いします contains お願いします, yet each is one piece. Words around a phrase stay outside it, as 本当に
// and ください do.
TEST(Learner, SetPhrasesAreOneCard) {
    REQUIRE_DATA();
    // A phrase is matched in the form in which it is said and is not reduced to a dictionary form:
    // ありがとうございます and ありがとうございました are tapped as they stand, and both give "thank you".
    const Case cases[] = {
        {"ありがとうございます。", "ありがとうございます", "ありがとうございます", "thank you", "one entry in the dictionary"},
        {"本当にありがとうございました！", "ありがとうございました", nullptr, "thank you", "the past form is its own entry"},
        {"どうもありがとうございます。", "どうもありがとうございます", nullptr, "thank you very much", "with どうも, one entry"},
        {"これからよろしくお願いします。", "よろしくお願いします", "よろしくおねがいします", "please remember me", "one entry, not 願う + する"},
        {"コーヒーをお願いします。", "お願いします", nullptr, "please", "お願いします is one entry"},
        {"いただきます！", "いただきます", nullptr, "thank you (for the meal just served)", "said before eating"},
        {"ごちそうさまでした。", "ごちそうさまでした", nullptr, "thank you for the meal", "said after eating"},
        {"すみません、駅はどこですか？", "すみません", "すみません", "excuse me", "an apology, not 済む 'to finish'"},
        {"遅れてすみません。", "すみません", nullptr, "excuse me", "すみません after a clause"},
        {"ごめんなさい、忘れました。", "ごめんなさい", nullptr, "I'm sorry", "an apology"},
        {"申し訳ありません。", "申し訳ありません", nullptr, "I'm sorry", "a formal apology, one entry"},
        {"申し訳ございません。", "申し訳ございません", nullptr, "I'm sorry", "the politer apology"},
        {"おはようございます。", "おはようございます", nullptr, "good morning", "a greeting, one entry"},
        {"お誕生日おめでとうございます。", "おめでとうございます", nullptr, "congratulations", "one entry"},
        {"はじめまして、田中です。", "はじめまして", nullptr, "How do you do?", "one entry"},
        {"失礼します。", "失礼します", nullptr, "excuse me", "one entry"},
        {"いらっしゃいませ！", "いらっしゃいませ", nullptr, "welcome", "one entry"},
        {"おやすみなさい。", "おやすみなさい", nullptr, "good night", "one entry"},
        {"お邪魔します。", "お邪魔します", nullptr, "excuse me for disturbing (interrupting) you", "one entry"},
        {"気をつけてください。", "気をつけて", nullptr, "take care", "one entry"},
    };
    for (const Case& c : cases) check(c);
    // Where the words are not the phrase, they stay words.
    const QList<Token> tokens = tokenize(QStringLiteral("ケーキをいただきます。"));
    // The table has the same letters as a whole utterance, いただきます！, where they must be one token.
    // Here they must not be, so the merge cannot rest on the spelling alone. The breakdown in the
    // message shows how the sentence was cut.
    EXPECT_TRUE(std::none_of(tokens.begin(), tokens.end(), [](const Token& t) { return t.surface == u"いただきます"; }))
        << "いただきます after an object is the verb 頂く: " << breakdown(tokens).toStdString();
}

// The reading in these rows just repeats the tapped kana, so it cannot tell homophones apart. The
// meaning is what shows which word was chosen.
TEST(Learner, KanaWordsByTheirSentence) {
    REQUIRE_DATA();
    // One noun with one particle can still be two words: かみに名前を書いた is paper and かみに祈った is a god,
    // so the verb has to separate them. かぜ works alike, a cold with ひく and the wind with つよい. あつい
    // is chosen from the other side, by its subject: きょう points to the weather and おちゃ to the heat
    // of a thing.
    const Case cases[] = {
        {"かみを切った。", "かみ", "かみ", "hair (on the head)", "切る goes with hair: 髪"},
        {"かみを短く切ってもらった。", "かみ", "かみ", "hair (on the head)", "短い and 切る: 髪"},
        {"毎朝かみを洗う。", "かみ", "かみ", "hair (on the head)", "洗う: 髪"},
        {"かみに名前を書いた。", "かみ", "かみ", "paper", "書く: 紙"},
        {"かみを折って鶴を作る。", "かみ", "かみ", "paper", "折る: 紙"},
        {"かみに祈った。", "かみ", "かみ", "god", "祈る: 神"},
        {"はしで食べる。", "はし", "はし", "chopsticks", "食べる: 箸"},
        {"はしを使ってください。", "はし", "はし", "chopsticks", "使う: 箸"},
        {"はしを渡る。", "はし", "はし", "bridge", "渡る: 橋"},
        {"あめが降ってきた。", "あめ", "あめ", "rain", "降る: 雨"},
        {"あめをなめる。", "あめ", "あめ", "(hard) candy", "なめる: 飴"},
        {"はながきれいに咲いた。", "はな", "はな", "flower", "咲く: 花"},
        {"はなをかむ。", "はな", "はな", "nose", "かむ: 鼻"},
        {"時間がある。", "ある", "ある", "to be", "ある is 'to be; to exist', not 或る"},
        {"お金がない。", "ない", "ない", "nonexistent", "ない is 無い"},
        {"ねこがいる。", "ねこ", "ねこ", "cat (esp. the domestic cat, Felis catus)", "kana noun by its kana"},
        {"きのう、えいがを見た。", "えいが", "えいが", "movie", "kana noun by its kana"},
        {"きょうはあついですね。", "あつい", "あつい", "hot", "today's weather: 暑い"},
        {"おちゃがあつい。", "あつい", "あつい", "hot (thing)", "tea: 熱い"},
        {"いえにかえる。", "かえる", "かえる", "to return", "home: 帰る, not 返る"},
        {"てがみをかく。", "かく", "かく", "to write", "a letter: 書く, not 掻く"},
        {"えをかく。", "かく", "かく", "to draw", "a picture: 描く"},
        {"さけをのむ。", "さけ", "さけ", "alcohol", "drink: 酒, not 鮭"},
        {"かぜをひいた。", "かぜ", "かぜ", "(common) cold", "catch: 風邪"},
        {"かぜがつよい。", "かぜ", "かぜ", "wind", "strong: 風"},
        {"ぼうしをかぶる。", "ぼうし", "ぼうし", "hat", "wear on the head: 帽子"},
        {"ほんをよむ。", "ほん", "ほん", "book", "a kana word looked up by its kana: 本"},
        {"ある日、雨が降った。", "ある", "ある", "a certain ...", "ある before a noun is 或る (must not change)"},
    };
    // ある is listed twice: in 時間がある it must be the verb, in ある日 the word that goes before a noun. A
    // preference for the verb can therefore not be tied to the spelling wherever it occurs.
    for (const Case& c : cases) check(c);
    // An English word lists the everyday word first, before rare, marked,
    // katakana and one-sense words of the same meaning, which stay listed.
    const std::pair<const char*, std::pair<const char*, const char*>> english[] = {
        {"eat", {"食べる", "喫する"}},   {"eat", {"食べる", "食う"}},     {"see", {"見る", "ご覧になる"}},
        {"drink", {"飲む", "飲み物"}},   {"book", {"本", "書籍"}},        {"book", {"本", "ブック"}},
        {"water", {"水", "水分"}},       {"go", {"行く", "碁"}},          {"run", {"走る", "ラン"}},
        {"sleep", {"寝る", "寝"}},       {"big", {"大きい", "ビッグ"}},   {"say", {"言う", "あの"}},
        {"house", {"家", "ハウス"}},     {"dog", {"犬", "ドッグ"}},       {"come", {"来る", "さあ"}},
    };
    // Each pair names the word that must lead and one that must still be listed. Some queries come
    // twice to check two words behind one leader: 食べる ahead of 喫する and of 食う, 本 ahead of 書籍 and of
    // ブック.
    for (const auto& [query, order] : english) {
        const QList<DictEntry> found = lookup_alternatives(QString::fromUtf8(query));
        // The two words of a pair differ, so once the first is known to stand at index 0, a match
        // for the second can lie only behind it. Finding it at all is enough, and no positions
        // have to be compared.
        const auto later = std::find_if(found.begin(), found.end(),
                                        [&](const DictEntry& e) { return e.word == QString::fromUtf8(order.second); });
        // value(0) gives a default entry when the list is empty, so a query without results shows
        // up as a failed comparison, not as an out-of-range read.
        EXPECT_EQ(found.value(0).word, QString::fromUtf8(order.first)) << query;
        // Ranking must reorder, not filter. A rule that got the right first word by dropping its
        // rivals would pass the check above and fail this one.
        EXPECT_NE(later, found.end()) << query << " lists no " << order.second;
    }
}

// A form without an entry takes its meaning from the verb it comes from but keeps its own reading:
// 泳げる is read およげる and means "to swim". A form the dictionary does hold keeps that entry, as 飲める
// does with "to be able to drink". The short causatives split the same way: 読ます falls back to 読む,
// 待たす does not.
TEST(Learner, FormsWithoutAnEntryOfTheirOwn) {
    REQUIRE_DATA();
    const Case cases[] = {
        {"彼は泳げる。", "泳げる", "およげる", "to swim", "a potential verb means its verb: 泳ぐ"},
        {"お酒が飲める。", "飲める", "のめる", "to be able to drink", "飲める is 飲む's potential, held as such"},
        {"漢字が書ける。", "書ける", "かける", nullptr, "書ける is 書く's potential (書ける has its own entry too)"},
        {"日本語が話せる。", "話せる", "はなせる", "to be able to speak", "話せる is 話す's potential, held as such"},
        {"ここから富士山が見れる。", "見れる", "みれる", "to be able to see", "ら-less potential of 見る"},
        {"友達を待たす。", "待たす", "またす", "to keep (a person) waiting", "a short causative the dictionary holds keeps its entry"},
        {"子供に本を読ます。", "読ます", "よます", "to read", "short causative falls back to 読む"},
        {"わたくしは山田と申します。", "わたくし", nullptr, nullptr, "written わたくし stays わたくし"},
        {"私も行きます。", "私", "わたし", "I", "私 わたし"},
        {"明日、会いましょう。", "明日", "あした", "tomorrow", "明日 あした"},
    };
    for (const Case& c : cases) check(c);
    // A potential verb has no potential or volitional of its own.
    for (const char* sentence : {"彼は泳げる。", "お酒が飲める。", "ここから富士山が見れる。"}) {
        const QList<Token> tokens = tokenize(QString::fromUtf8(sentence));
        // Takes the first token tagged 動詞, a verb. The sentences have one verb each, so the search
        // needs no surface spelt out.
        const auto verb = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.part_of_speech == u"動詞"; });
        // The iterator is dereferenced on the next line, so the test has to stop here when no verb
        // was found; an EXPECT would carry on with the end iterator.
        ASSERT_NE(verb, tokens.end());
        const auto set = get_conjugations(*verb);
        // The optional is read through -> below, which is undefined when it is empty. A fatal
        // check also leaves the test, so the sentences after a failing one are not tried.
        ASSERT_TRUE(set.has_value()) << sentence;
        // The three lists are searched together, so a refused form cannot hide by moving from one
        // to another. The ending is tested besides the label: 泳げる with られる added would be 泳げられる, a
        // potential of a potential, whatever its label said.
        for (const auto* list : {&set->core, &set->extended, &set->full})
            for (const ConjugatedForm& f : *list)
                EXPECT_TRUE(f.label != u"Potential" && f.label != u"Volitional" && !f.text.endsWith(u"られる"))
                    << sentence << ": " << f.label.toStdString() << " " << f.text.toStdString();
    }
    // An ordinary ichidan verb keeps them.
    const QList<Token> tokens = tokenize(QStringLiteral("ご飯を食べる。"));
    const auto verb = std::find_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.part_of_speech == u"動詞"; });
    ASSERT_NE(verb, tokens.end());
    // Guards against the refusal above spreading to ordinary verbs such as 食べる. The size is exact,
    // so giving ichidan verbs another extended form means changing this number.
    EXPECT_EQ(get_conjugations(*verb)->extended.size(), 2);
}

// The tapped word stays as the sentence writes it while the entry found is the same: ＡＴＭ and ATM
// both give "automatic teller machine". Hyphenated rows give no meaning and ask that the word is
// not split, be it at the plain hyphen of T-shirt or the wide one of ｅ－ｍａｉｌ.
TEST(Learner, LatinAndFullWidth) {
    REQUIRE_DATA();
    const Case cases[] = {
        {"ＡＴＭでお金を下ろした。", "ＡＴＭ", nullptr, "automatic teller machine", "an acronym keeps its entry"},
        {"ATMはどこですか。", "ATM", nullptr, "automatic teller machine", "half-width is folded to the entry's full width"},
        {"ＵＲＬを送ってください。", "ＵＲＬ", nullptr, "uniform resource locator", "ＵＲＬ keeps its entry"},
        {"URLをクリックして。", "URL", nullptr, "uniform resource locator", "URL folded"},
        {"ＴＶを見た。", "ＴＶ", nullptr, "television", "ＴＶ keeps its entry"},
        {"ＣＤを買った。", "ＣＤ", nullptr, "compact disk", "ＣＤ keeps its entry"},
        {"ＰＣが壊れた。", "ＰＣ", nullptr, "personal computer", "ＰＣ keeps its entry"},
        {"e-mailで送ります。", "e-mail", nullptr, nullptr, "a hyphenated Latin word is one token"},
        {"T-shirtを着る。", "T-shirt", nullptr, nullptr, "a hyphenated Latin word is one token"},
        {"Wi-Fiが使えます。", "Wi-Fi", nullptr, nullptr, "a hyphenated Latin word is one token"},
        {"ｅ－ｍａｉｌで連絡する。", "ｅ－ｍａｉｌ", nullptr, nullptr, "full-width hyphenated word is one token"},
        {"Googleで調べた。", "Google", nullptr, "Google", "a loan word that is just that"},
        {"It was funだった。", "fun", nullptr, nullptr, "English words stay whole"},
    };
    for (const Case& c : cases) check(c);
    // A Latin word keeps its own letters and case, so e-mail opens the line in lower case where a
    // Japanese opening word gets a capital, as in "Okane ga nai". The hyphen belongs to the word
    // here, unlike the one put before さん after a name.
    const std::pair<const char*, const char*> romaji[] = {
        {"e-mailで送ります", "e-mail de okurimasu"},
        {"T-shirtを着る", "T-shirt o kiru"},
    };
    for (const auto& [text, expected] : romaji) EXPECT_EQ(to_romaji(QString::fromUtf8(text)), QString::fromUtf8(expected));
}

// What a Latin word's card shows is what cutting every entry that has the
// word among its glosses (the alternatives, never cut) to those whose first
// gloss is the word gives, in the same order: the heavy words ("you": over a
// hundred gloss matches) and everyday ones alike.
TEST(Learner, ALatinWordShowsTheEntriesItNames) {
    REQUIRE_DATA();
    // Turns each entry into one line, so that two lists compare in a single step and a mismatch
    // can be read in the output. An entry with reading r, kana forms k1 and k2, glosses g1 and g2
    // and part of speech p becomes r|k1,k2|g1;g2|p. The list keeps the order of the entries, so a
    // different order fails just as a different entry does.
    const auto shown_fields = [](const QList<DictEntry>& entries) {
        QStringList out;
        for (const DictEntry& e : entries)
            out.append(QStringList{e.reading, e.kana_forms.join(u','), e.glosses.join(u';'), e.pos.join(u',')}.join(u'|'));
        return out;
    };
    // Two empty lists compare equal, so a lookup that found nothing for every word would pass the
    // loop. This running total is there to catch that.
    qsizetype shown_in_all = 0;
    for (const char* text : {"you", "i", "I", "end", "suddenly", "start", "me", "appearance", "change", "go", "eat",
                             "see", "run", "book", "water", "time", "make", "good", "cat", "love", "news", "Google",
                             "fun", "was", "it", "OK", "Tokyo", "camera", "You", "Table", "zzqx"}) {
        const QString word = QString::fromUtf8(text);
        const QList<Token> tokens = tokenize(word);
        // The token must have the typed word as its whole surface, case included. A word cut into
        // pieces leaves no match, and the fatal check below then ends the test before the iterator
        // is used.
        const auto token = std::find_if(tokens.begin(), tokens.end(), [&](const Token& t) { return t.surface == word; });
        ASSERT_NE(token, tokens.end()) << text;
        const QList<DictEntry> shown = entries_of(*token);
        // Same token, but with lookup_alternatives passed in as the lookup, so the narrowing
        // starts from the full list. However entries_of finds its entries, it has to end at the
        // same list.
        const QList<DictEntry> uncut =
            entries_for_token(*token, [](const QString& w) { return lookup_alternatives(w); });
        EXPECT_EQ(shown_fields(shown), shown_fields(uncut)) << text;
        shown_in_all += shown.size();
    }
    // The total covers the whole word list, so taking words out of the loop can make this fail
    // even while each comparison still holds.
    EXPECT_GT(shown_in_all, 100);  // the table is not empty-handed
}

// Tokens are finer than written words, so spacing is much of what is tested: 日本 and 人 must join as
// Nihonjin, while 東京 and 大学 must stay apart. Standing side by side is therefore not enough reason
// to join.
TEST(Learner, Romaji) {
    REQUIRE_DATA();
    // In half-width kana the voicing marks are characters of their own, so ﾃ and ﾞ must first
    // become one kana, de, and ﾊ and ﾟ become pa. The ー then repeats the a, which gives Depaato. ゝ
    // repeats the kana before it, so こゝろ is ko, ko, ro.
    const std::pair<const char*, const char*> cases[] = {
        {"お金がない", "Okane ga nai"},                  // prefix お joins its word
        {"お茶を飲む", "Ocha o nomu"},
        {"ご飯を食べる", "Gohan o taberu"},              // prefix ご too
        {"日本人です", "Nihonjin desu"},                 // a noun suffix joins its word
        {"アメリカ人の友達", "Amerikajin no tomodachi"},
        {"田中さんが来た", "Tanaka-san ga kita"},        // an honorific joins with a hyphen
        {"山田先生に会った", "Yamada sensei ni atta"},   // 先生 is a noun of its own
        {"子供たちが遊ぶ", "Kodomotachi ga asobu"},      // plural suffix
        {"こゝろ", "Kokoro"},                            // repeat mark
        {"いすゞ", "Isuzu"},                             // voiced repeat mark
        {"ｶﾀｶﾅ", "Katakana"},                            // half-width kana
        {"ﾃﾞﾊﾟｰﾄ", "Depaato"},
        {"ありがとうございます", "Arigatou gozaimasu"},  // a set phrase, word by word
        {"三杯", "Sanbai"},                              // numeral and counter read as said
        // The parts of one dictionary word are one word, as they are said.
        {"日本語を勉強する", "Nihongo o benkyou suru"},
        {"誕生日おめでとう", "Tanjoubi omedetou"},
        {"金曜日に会議室で", "Kin'youbi ni kaigishitsu de"},   // ん before a vowel keeps its apostrophe
        {"電話番号を教えて", "Denwabangou o oshiete"},
        {"新聞紙へ包む", "Shinbunshi e tsutsumu"},              // particle へ is e
        {"郵便局は", "Yuubinkyoku wa"},                         // a long vowel spelt out; は is wa
        {"東京大学は", "Toukyou daigaku wa"},                   // no dictionary word: a name and a noun
        {"山田先生の日本語", "Yamada sensei no nihongo"},       // a name and a title stay two words
        {"東京で日本語", "Toukyou de nihongo"},                 // parts apart in the sentence stay apart
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(to_romaji(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
    // These lines call the kana conversion directly, so repeat marks and half-width kana have to
    // work at that level and not just through to_romaji. The result gets no capital here: isuzu,
    // against Isuzu in the table.
    EXPECT_EQ(kana_to_hepburn(QStringLiteral("いすゞ")), QStringLiteral("isuzu"));
    EXPECT_EQ(kana_to_hepburn(QStringLiteral("ｶﾀｶﾅ")), QStringLiteral("katakana"));
    // After a kana that is voiced already, ゞ repeats it as it is: bu and bu again. In いすゞ the mark
    // has to add the voicing itself, turning su into zu.
    EXPECT_EQ(kana_to_hepburn(QStringLiteral("ぶゞ")), QStringLiteral("bubu"));
}

// Kanji often hold a radical in a narrow form that is hard to type. The table pairs the ordinary
// character with a kanji holding the narrow one, so 水 must find 海 although 海 shows 氵.
TEST(Learner, RadicalsAsLearnersTypeThem) {
    REQUIRE_DATA();
    // Asks whether one kanji is among the results for the given radicals. Other results and their
    // order do not matter to these checks.
    const auto has = [](const QStringList& radicals, const char* kanji) {
        return search_by_radicals(radicals).contains(QString::fromUtf8(kanji));
    };
    // 阝 stands for both the left (⻖) and the right (⻏) form.
    EXPECT_TRUE(has({QStringLiteral("阝")}, "院")) << "院 holds ⻖";
    // The key is the one used for 院, so 阝 has to open to both forms at once and cannot settle on
    // one.
    EXPECT_TRUE(has({QStringLiteral("阝")}, "都")) << "都 holds ⻏";
    EXPECT_TRUE(has({QStringLiteral("⻖")}, "院"));
    // The widening goes one way. If ⻖ were folded back to the ordinary 阝, it would reach ⻏ as well
    // and 都 would turn up here.
    EXPECT_FALSE(has({QStringLiteral("⻖")}, "都")) << "the exact form stays exact";
    // The ordinary characters for the other stand-ins.
    const std::pair<const char*, const char*> typed[] = {
        {"人", "休"},  // 亻
        {"水", "海"},  // 氵
        {"手", "持"},  // 扌
        {"心", "性"},  // 忄
        {"艸", "花"},  // 艹
        {"辵", "道"},  // 辶
        {"犬", "猫"},  // 犭
        {"示", "社"},  // 礻
        {"衣", "被"},  // 衤
        {"火", "点"},  // 灬
        {"刀", "別"},  // 刂
        {"网", "置"},  // 罒
        {"老", "考"},  // 耂
    };
    for (const auto& [radical, kanji] : typed) EXPECT_TRUE(has({QString::fromUtf8(radical)}, kanji)) << radical << " " << kanji;
    // Compares two answers, so it holds when both spellings find 陸 and also when both miss it.
    // What it fixes is that 阝 beside a second radical gives the same answer as ⻖ does.
    EXPECT_TRUE(has({QStringLiteral("阝"), QStringLiteral("木")}, "陸") == has({QStringLiteral("⻖"), QStringLiteral("木")}, "陸"));
}
