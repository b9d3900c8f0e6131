// English words on the installed analyser and the generated dictionary
// (tools/build-data.sh): the Japanese word a learner is shown first for an
// English word, in Quick Translate's list and in the Dictionary window, and
// Latin words typed in full width. Each row says the fact it rests on.
#include <gtest/gtest.h>

#include <QFileInfo>

#include "language/dictionary.h"
#include "language/entry_choice.h"
#include "language/tokenizer.h"
#include "support/qt_printers.h"

using namespace sorvane::language;

namespace {

bool data_generated() { return QFileInfo::exists(dictionary_db_path()); }

#define REQUIRE_DATA()                                                                      \
    if (!data_generated()) GTEST_SKIP() << "run tools/build-data.sh to generate the data"

QStringList headwords(const QList<DictEntry>& entries, qsizetype count = 6) {
    QStringList out;
    for (const DictEntry& e : entries.mid(0, count)) out.append(e.word);
    return out;
}

struct Row {
    const char* english;
    const char* first;  // the headword listed first
    const char* later;  // a headword that must still be listed, after it; nullptr: none checked
    const char* fact;
};

void check_list(const Row& row, const QList<DictEntry>& found) {
    const QString first = QString::fromUtf8(row.first);
    EXPECT_EQ(found.value(0).word, first) << row.english << ": " << row.fact << "\n  lists "
                                          << headwords(found).join(u' ').toStdString();
    if (!row.later) return;
    const auto later = std::find_if(found.begin(), found.end(),
                                    [&](const DictEntry& e) { return e.word == QString::fromUtf8(row.later); });
    EXPECT_NE(later, found.end()) << row.english << " lists no " << row.later;
}

// The card's entries for `text` typed alone into the Dictionary window.
QList<DictEntry> typed_alone(const QString& text, QString* failure) {
    const QList<Token> tokens = tokenize(text);
    if (tokens.size() != 1) {
        *failure = QStringLiteral("%1 is %2 tokens").arg(text).arg(tokens.size());
        return {};
    }
    if (!is_english_word(tokens.first(), text)) {
        *failure = text + QStringLiteral(" is not taken for an English word");
        return {};
    }
    return entries_for_english_word(tokens.first(), [](const QString& w) { return lookup_alternatives(w); });
}

}  // namespace

// Quick Translate's list (and the extension's) for one English word leads
// with the everyday Japanese word: a word much used (many of the dictionary's
// compounds and phrases are built on it) before a rare or narrow one whose
// gloss happens to be the word, a katakana echo of the English after both;
// a word glossed only by age ("older sister") counts for the bare noun.
TEST(English, AnEnglishWordListsTheEverydayWordFirst) {
    REQUIRE_DATA();
    const Row rows[] = {
        // nouns
        {"school", "学校", "一派", "学校 is a school; 一派 is a school of thought"},
        {"kitchen", "台所", "厨房", "台所 is the home's kitchen; 厨房 a restaurant's"},
        {"fish", "魚", "漁る", "魚 is the animal; 漁る is 'to fish'"},
        {"bread", "パン", "食パン", "パン is bread; 食パン only sliced bread"},
        {"wind", "風", "巻く", "風 is the wind; 巻く is 'to wind'"},
        {"child", "子供", "小人", "子供 is the everyday word; 小人 is formal"},
        {"student", "学生", "学徒", "学生 is a student; 学徒 is bookish"},
        {"doctor", "医者", "医師", "医者 is what one calls a doctor"},
        {"month", "月", "月間", "月 is the month; 月間 a period of a month"},
        {"war", "戦争", "戦", "戦争 is war; 戦 is literary"},
        {"peace", "平和", "平安", "平和 is peace; 平安 tranquillity"},
        {"company", "会社", "仲間", "会社 is a company; 仲間 is companionship"},
        {"job", "仕事", "職", "仕事 is the everyday word"},
        {"trip", "旅行", "躓く", "旅行 is a trip; 躓く is 'to trip'"},
        {"grandfather", "祖父", "爺さん", "祖父 is one's grandfather; 爺さん an old man"},
        {"grandmother", "祖母", "婆さん", "祖母 is one's grandmother; 婆さん an old woman"},
        {"husband", "夫", "婿", "夫 is a husband; 婿 a son-in-law"},
        {"street", "通り", "街頭", "通り is a street"},
        {"church", "教会", "会堂", "教会 is a church"},
        {"thunder", "雷", "雷鳴", "雷 is thunder"},
        {"weather", "天気", "日和", "天気 is the weather"},
        {"eye", "目", "瞳", "目 is written so, not 眼"},
        {"ear", "耳", nullptr, "耳 is the ear"},
        {"mouth", "口", nullptr, "口 is the mouth"},
        {"foot", "足", nullptr, "足 is the foot"},
        {"room", "部屋", "ルーム", "部屋 before the katakana ルーム"},
        {"window", "窓", "ウィンドウ", "窓 before the katakana ウィンドウ"},
        {"desk", "机", nullptr, "机 is a desk"},
        {"chair", "椅子", "チェア", "椅子 is a chair"},
        {"hospital", "病院", nullptr, "病院 is a hospital"},
        {"country", "国", nullptr, "国 is a country"},
        {"rain", "雨", nullptr, "雨 is rain"},
        {"snow", "雪", nullptr, "雪 is snow"},
        {"mountain", "山", nullptr, "山 is a mountain"},
        {"river", "川", "リバー", "川 is written so, not 河"},
        {"sea", "海", nullptr, "海 is the sea"},
        {"tree", "木", nullptr, "木 is a tree"},
        {"flower", "花", nullptr, "花 is a flower"},
        {"bird", "鳥", nullptr, "鳥 is a bird"},
        {"egg", "卵", nullptr, "卵 is an egg"},
        {"song", "歌", nullptr, "歌 is a song"},
        {"paper", "紙", "ペーパー", "紙 is paper"},
        {"umbrella", "傘", nullptr, "傘 is an umbrella"},
        {"island", "島", nullptr, "島 is an island"},
        {"garden", "庭", "ガーデン", "庭 is a garden"},
        {"road", "道", nullptr, "道 is a road"},
        {"bridge", "橋", nullptr, "橋 is a bridge"},
        {"village", "村", nullptr, "村 is a village"},
        {"airport", "空港", nullptr, "空港 is an airport"},
        {"summer", "夏", nullptr, "夏 is summer"},
        {"winter", "冬", nullptr, "冬 is winter"},
        {"animal", "動物", nullptr, "動物 is an animal"},
        {"horse", "馬", nullptr, "馬 is a horse"},
        {"medicine", "薬", nullptr, "薬 is medicine"},
        {"vegetable", "野菜", nullptr, "野菜 is a vegetable"},
        {"music", "音楽", nullptr, "音楽 is music"},
        {"mother", "母", "母親", "母 is one's mother; the dictionary marks it humble"},
        {"father", "父", "父親", "父 is one's father; the dictionary marks it humble"},
        {"sister", "姉", "シスター", "姉 is glossed 'older sister'; シスター is a nun"},
        {"brother", "兄", "ブラザー", "兄 is glossed 'older brother'"},
        // verbs
        {"walk", "歩く", "歩む", "歩く is to walk; 歩む is literary"},
        {"close", "閉じる", "親しい", "閉じる is to close; 親しい is 'close (friends)'"},
        {"sell", "売る", "売れる", "売る is to sell; 売れる is 'to be sold'"},
        {"know", "知る", "心得る", "知る is to know; 心得る 'to be aware of'"},
        {"meet", "会う", "添う", "会う is to meet"},
        {"draw", "描く", "汲む", "描く is to draw a picture; 汲む to draw water"},
        {"throw", "投げる", "投じる", "投げる is to throw; 投じる is bookish"},
        {"choose", "選ぶ", nullptr, "選ぶ is to choose"},
        {"speak", "話す", nullptr, "話す is to speak"},
        {"teach", "教える", nullptr, "教える is to teach"},
        {"think", "思う", "考える", "思う is to think"},
        {"forget", "忘れる", nullptr, "忘れる is to forget"},
        {"understand", "分かる", nullptr, "分かる is to understand"},
        {"sit", "座る", nullptr, "座る is to sit"},
        {"cry", "泣く", nullptr, "泣く is to cry"},
        {"sing", "歌う", nullptr, "歌う is to sing"},
        {"die", "死ぬ", nullptr, "死ぬ is to die"},
        {"wash", "洗う", nullptr, "洗う is to wash"},
        {"push", "押す", nullptr, "押す is to push"},
        {"pull", "引く", nullptr, "引く is to pull"},
        {"borrow", "借りる", nullptr, "借りる is to borrow"},
        {"lend", "貸す", nullptr, "貸す is to lend"},
        {"pay", "払う", nullptr, "払う is to pay"},
        {"enter", "入る", nullptr, "入る is to enter"},
        {"hear", "聞く", nullptr, "聞く is written so, not 聴く"},
        // adjectives
        {"cold", "寒い", "冷ややか", "寒い is cold weather; 冷ややか a cold manner"},
        {"easy", "易しい", "易い", "易しい is easy"},
        {"sweet", "甘い", "可憐", "甘い is sweet; 可憐 is 'sweet (pretty)'"},
        {"narrow", "狭い", "窮屈", "狭い is narrow; 窮屈 cramped"},
        {"famous", "有名", "高名", "有名 is famous; 高名 is formal"},
        {"expensive", "高い", "高価", "高い is what an expensive thing is"},
        {"old", "古い", nullptr, "古い is old"},
        {"long", "長い", nullptr, "長い is long"},
        {"cheap", "安い", nullptr, "安い is cheap"},
        {"difficult", "難しい", nullptr, "難しい is difficult"},
        {"beautiful", "美しい", nullptr, "美しい is beautiful"},
        {"busy", "忙しい", nullptr, "忙しい is busy"},
        {"strong", "強い", nullptr, "強い is strong"},
        {"heavy", "重い", nullptr, "重い is heavy"},
        {"sad", "悲しい", nullptr, "悲しい is sad"},
        {"young", "若い", "ヤング", "若い is young"},
        {"delicious", "美味しい", nullptr, "美味しい is delicious"},
        {"quiet", "静か", nullptr, "静か is quiet"},
        {"dangerous", "危ない", nullptr, "危ない is dangerous"},
    };
    for (const Row& row : rows) check_list(row, lookup_alternatives(QString::fromUtf8(row.english)));
}

// An English word typed alone into the Dictionary window shows the Japanese
// words for it, ranked as in Quick Translate: verbs too ("to eat" is not the
// word "eat"), and never a slang, archaic or vulgar sense first.
TEST(English, AWordTypedInEnglishShowsItsJapaneseWords) {
    REQUIRE_DATA();
    const Row rows[] = {
        {"eat", "食べる", "食う", "食べる is to eat; 食う is a man's word"},
        {"read", "読む", nullptr, "読む is to read"},
        {"write", "書く", nullptr, "書く is to write"},
        {"buy", "買う", nullptr, "買う is to buy"},
        {"swim", "泳ぐ", nullptr, "泳ぐ is to swim"},
        {"wait", "待つ", nullptr, "待つ is to wait"},
        {"cat", "猫", "ぬこ", "猫 is a cat; ぬこ is Internet slang"},
        {"Cat", "猫", nullptr, "the case of the first letter aside"},
        {"ｃａｔ", "猫", nullptr, "full-width letters are the same word"},
        {"drink", "飲む", nullptr, "飲む is to drink"},
        {"open", "開く", nullptr, "開く is to open"},
        {"dog", "犬", nullptr, "犬 is a dog"},
    };
    for (const Row& row : rows) {
        QString failure;
        const QList<DictEntry> found = typed_alone(QString::fromUtf8(row.english), &failure);
        EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
        check_list(row, found);
    }
    // A loan word inside Japanese text keeps the entry it names.
    const std::pair<const char*, const char*> loans[] = {
        {"ＰＣが壊れた。", "ＰＣ"}, {"Wi-Fiが使えます。", "Wi-Fi"}, {"YouTubeで見た。", "YouTube"}};
    for (const auto& [sentence, word] : loans) {
        const QString text = QString::fromUtf8(sentence);
        for (const Token& t : tokenize(text))
            if (t.surface == QString::fromUtf8(word)) EXPECT_FALSE(is_english_word(t, text)) << word;
    }
}

// A Latin word typed in full width (a name, not an acronym) finds what its
// half-width form finds; full-width acronyms keep their own entry.
TEST(English, AFullWidthNameIsLookedUpInHalfWidth) {
    REQUIRE_DATA();
    const struct {
        const char* sentence;
        const char* word;
        const char* gloss;  // the first gloss of the first entry
        const char* fact;
    } rows[] = {
        {"Ｇｏｏｇｌｅで調べた。", "Ｇｏｏｇｌｅ", "Google", "Ｇｏｏｇｌｅ is Google"},
        {"ＹｏｕＴｕｂｅで見た。", "ＹｏｕＴｕｂｅ", "YouTube", "ＹｏｕＴｕｂｅ is YouTube"},
        {"Ｆａｃｅｂｏｏｋを使う。", "Ｆａｃｅｂｏｏｋ", "Facebook", "Ｆａｃｅｂｏｏｋ is Facebook"},
        {"Ｔｗｉｔｔｅｒで読んだ。", "Ｔｗｉｔｔｅｒ", "Twitter", "Ｔｗｉｔｔｅｒ is Twitter"},
        {"ＡＴＭでお金を下ろした。", "ＡＴＭ", "automatic teller machine", "an acronym keeps its entry"},
        {"ＣＤを買った。", "ＣＤ", "compact disk", "ＣＤ keeps its entry"},
    };
    for (const auto& row : rows) {
        const QList<Token> tokens = tokenize(QString::fromUtf8(row.sentence));
        const auto it = std::find_if(tokens.begin(), tokens.end(),
                                     [&](const Token& t) { return t.surface == QString::fromUtf8(row.word); });
        ASSERT_NE(it, tokens.end()) << row.sentence;
        const QList<DictEntry> found = entries_for_token(*it, [](const QString& w) { return lookup(w); });
        EXPECT_EQ(found.value(0).glosses.value(0), QString::fromUtf8(row.gloss)) << row.fact;
    }
}
