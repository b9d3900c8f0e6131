/*
 * Checks get_conjugations, which takes a word and its part-of-speech fields and gives either
 * nothing or three lists of forms: core, extended and full. Small helpers build the field list and
 * flatten a result to one line of text, so that an expected answer can be written as a plain
 * string. The tests cover the forms of each word class, their labels and order, the kana readings
 * that go with 来る, and the inputs that must give no result.
 */
#include "language/conjugation.h"

#include <gtest/gtest.h>

#include "support/qt_printers.h"

using namespace sorvane::language;

namespace {

// Builds six fields with the conjugation type at index 4. Only the first field, the third and the
// type vary between tests; the rest are fixed. The arguments arrive as pointers to UTF-8 text, so
// they go through fromUtf8, since QStringLiteral accepts nothing but a literal.
QStringList pos(const char* p1, const char* type, const char* p3 = "*") {
    return {QString::fromUtf8(p1), QStringLiteral("一般"),  QString::fromUtf8(p3),
            QStringLiteral("*"),   QString::fromUtf8(type), QStringLiteral("終止形-一般")};
}
// Built once at program start and const, so the tests can share them. A field list names a class,
// not a word: kGodanKa serves both 書く (書いた) and 行く (行った), and the difference has to come from the
// spelling.
const QStringList kGodanKa = pos("動詞", "五段-カ行");
const QStringList kIchidan = pos("動詞", "下一段-バ行");
const QStringList kKuru = pos("動詞", "カ行変格");
const QStringList kSuru = pos("動詞", "サ行変格");
const QStringList kIAdjective = pos("形容詞", "形容詞");
// The type is "*" here, so the first field has to carry the class: 静か has forms as 形状詞 but none as
// 副詞, although both come with "*".
const QStringList kNaAdjective = pos("形状詞", "*");

// Joins the forms with single spaces in list order, so one string comparison checks the spelling,
// the number and the order of the forms together. An empty list gives an empty string.
QString texts(const QList<ConjugatedForm>& forms) {
    QStringList out;
    for (const ConjugatedForm& f : forms) out.append(f.text);
    return out.join(u' ');
}

// One word with its expected forms, each list written as texts() would join it. A missing, extra
// or swapped form therefore fails the comparison.
struct Case {
    const char* word;
    QStringList pos;
    const char* core;
    const char* extended;
    const char* full;
};

}  // namespace

// A verb row has five core forms, two extended (potential, volitional) and eight full ones; ある and
// 有る have only the volitional in the second list. Adjectives have five core and four full forms,
// and "" stands for their empty extended list. Some rows come in pairs that share their fields and
// differ in one form: くれる gives the imperative くれ, while 暮れる, also kIchidan, gives 暮れろ.
TEST(Conjugation, FormsByClass) {
    const Case cases[] = {
        {"書く", kGodanKa, "書きます 書かない 書いた 書かなかった 書いて", "書ける 書こう",
         "書きません 書きました 書きませんでした 書かれる 書かせる 書けば 書いたら 書け"},
        {"買う", pos("動詞", "五段-ワア行"), "買います 買わない 買った 買わなかった 買って", "買える 買おう",
         "買いません 買いました 買いませんでした 買われる 買わせる 買えば 買ったら 買え"},
        {"泳ぐ", pos("動詞", "五段-ガ行"), "泳ぎます 泳がない 泳いだ 泳がなかった 泳いで", "泳げる 泳ごう",
         "泳ぎません 泳ぎました 泳ぎませんでした 泳がれる 泳がせる 泳げば 泳いだら 泳げ"},
        {"話す", pos("動詞", "五段-サ行"), "話します 話さない 話した 話さなかった 話して", "話せる 話そう",
         "話しません 話しました 話しませんでした 話される 話させる 話せば 話したら 話せ"},
        {"待つ", pos("動詞", "五段-タ行"), "待ちます 待たない 待った 待たなかった 待って", "待てる 待とう",
         "待ちません 待ちました 待ちませんでした 待たれる 待たせる 待てば 待ったら 待て"},
        {"死ぬ", pos("動詞", "五段-ナ行"), "死にます 死なない 死んだ 死ななかった 死んで", "死ねる 死のう",
         "死にません 死にました 死にませんでした 死なれる 死なせる 死ねば 死んだら 死ね"},
        {"遊ぶ", pos("動詞", "五段-バ行"), "遊びます 遊ばない 遊んだ 遊ばなかった 遊んで", "遊べる 遊ぼう",
         "遊びません 遊びました 遊びませんでした 遊ばれる 遊ばせる 遊べば 遊んだら 遊べ"},
        {"読む", pos("動詞", "五段-マ行"), "読みます 読まない 読んだ 読まなかった 読んで", "読める 読もう",
         "読みません 読みました 読みませんでした 読まれる 読ませる 読めば 読んだら 読め"},
        {"帰る", pos("動詞", "五段-ラ行"), "帰ります 帰らない 帰った 帰らなかった 帰って", "帰れる 帰ろう",
         "帰りません 帰りました 帰りませんでした 帰られる 帰らせる 帰れば 帰ったら 帰れ"},
        // 行く and its kana and compound forms take っ; the rest follows the く row.
        {"行く", kGodanKa, "行きます 行かない 行った 行かなかった 行って", "行ける 行こう",
         "行きません 行きました 行きませんでした 行かれる 行かせる 行けば 行ったら 行け"},
        {"いく", kGodanKa, "いきます いかない いった いかなかった いって", "いける いこう",
         "いきません いきました いきませんでした いかれる いかせる いけば いったら いけ"},
        {"出て行く", kGodanKa, "出て行きます 出て行かない 出て行った 出て行かなかった 出て行って",
         "出て行ける 出て行こう",
         "出て行きません 出て行きました 出て行きませんでした 出て行かれる 出て行かせる 出て行けば 出て行ったら "
         "出て行け"},
        // ある's negative is ない itself, and it has no potential.
        {"ある", pos("動詞", "五段-ラ行"), "あります ない あった なかった あって", "あろう",
         "ありません ありました ありませんでした あられる あらせる あれば あったら あれ"},
        {"有る", pos("動詞", "五段-ラ行"), "有ります ない 有った なかった 有って", "有ろう",
         "有りません 有りました 有りませんでした 有られる 有らせる 有れば 有ったら 有れ"},
        // The honorific verbs take い for り and in the imperative.
        {"くださる", pos("動詞", "五段-ラ行"), "くださいます くださらない くださった くださらなかった くださって",
         "くだされる くださろう",
         "くださいません くださいました くださいませんでした くださられる くださらせる くだされば くださったら ください"},
        {"いらっしゃる", pos("動詞", "五段-ラ行"),
         "いらっしゃいます いらっしゃらない いらっしゃった いらっしゃらなかった いらっしゃって",
         "いらっしゃれる いらっしゃろう",
         "いらっしゃいません いらっしゃいました いらっしゃいませんでした いらっしゃられる いらっしゃらせる "
         "いらっしゃれば いらっしゃったら いらっしゃい"},
        {"おっしゃる", pos("動詞", "五段-ラ行"), "おっしゃいます おっしゃらない おっしゃった おっしゃらなかった おっしゃって",
         "おっしゃれる おっしゃろう",
         "おっしゃいません おっしゃいました おっしゃいませんでした おっしゃられる おっしゃらせる おっしゃれば "
         "おっしゃったら おっしゃい"},
        {"なさる", pos("動詞", "五段-ラ行"), "なさいます なさらない なさった なさらなかった なさって", "なされる なさろう",
         "なさいません なさいました なさいませんでした なさられる なさらせる なされば なさったら なさい"},
        {"下さる", pos("動詞", "五段-ラ行"), "下さいます 下さらない 下さった 下さらなかった 下さって", "下される 下さろう",
         "下さいません 下さいました 下さいませんでした 下さられる 下さらせる 下されば 下さったら 下さい"},
        {"ござる", pos("動詞", "五段-ラ行"), "ございます ござらない ござった ござらなかった ござって", "ござれる ござろう",
         "ございません ございました ございませんでした ござられる ござらせる ござれば ござったら ござれ"},
        // 問う and its like keep う before た and て.
        {"問う", pos("動詞", "五段-ワア行"), "問います 問わない 問うた 問わなかった 問うて", "問える 問おう",
         "問いません 問いました 問いませんでした 問われる 問わせる 問えば 問うたら 問え"},
        {"乞う", pos("動詞", "五段-ワア行"), "乞います 乞わない 乞うた 乞わなかった 乞うて", "乞える 乞おう",
         "乞いません 乞いました 乞いませんでした 乞われる 乞わせる 乞えば 乞うたら 乞え"},
        {"請う", pos("動詞", "五段-ワア行"), "請います 請わない 請うた 請わなかった 請うて", "請える 請おう",
         "請いません 請いました 請いませんでした 請われる 請わせる 請えば 請うたら 請え"},
        // A verb merely ending in る after さ or っしゃ is no honorific.
        {"刺さる", pos("動詞", "五段-ラ行"), "刺さります 刺さらない 刺さった 刺さらなかった 刺さって", "刺される 刺さろう",
         "刺さりません 刺さりました 刺さりませんでした 刺さられる 刺さらせる 刺されば 刺さったら 刺され"},
        {"食べる", kIchidan, "食べます 食べない 食べた 食べなかった 食べて", "食べられる 食べよう",
         "食べません 食べました 食べませんでした 食べられる 食べさせる 食べれば 食べたら 食べろ"},
        {"起きる", pos("動詞", "上一段-カ行"), "起きます 起きない 起きた 起きなかった 起きて", "起きられる 起きよう",
         "起きません 起きました 起きませんでした 起きられる 起きさせる 起きれば 起きたら 起きろ"},
        {"くれる", kIchidan, "くれます くれない くれた くれなかった くれて", "くれられる くれよう",
         "くれません くれました くれませんでした くれられる くれさせる くれれば くれたら くれ"},
        {"暮れる", kIchidan, "暮れます 暮れない 暮れた 暮れなかった 暮れて", "暮れられる 暮れよう",
         "暮れません 暮れました 暮れませんでした 暮れられる 暮れさせる 暮れれば 暮れたら 暮れろ"},
        {"する", kSuru, "します しない した しなかった して", "できる しよう",
         "しません しました しませんでした される させる すれば したら しろ"},
        {"勉強する", kSuru, "勉強します 勉強しない 勉強した 勉強しなかった 勉強して", "勉強できる 勉強しよう",
         "勉強しません 勉強しました 勉強しませんでした 勉強される 勉強させる 勉強すれば 勉強したら 勉強しろ"},
        {"くる", kKuru, "きます こない きた こなかった きて", "こられる こよう",
         "きません きました きませんでした こられる こさせる くれば きたら こい"},
        {"高い", kIAdjective, "高いです 高くない 高かった 高くなかった 高くて", "",
         "高くないです 高かったです 高ければ 高かったら"},
        {"よい", kIAdjective, "よいです よくない よかった よくなかった よくて", "",
         "よくないです よかったです よければ よかったら"},
        {"かわいい", kIAdjective, "かわいいです かわいくない かわいかった かわいくなかった かわいくて", "",
         "かわいくないです かわいかったです かわいければ かわいかったら"},
        {"静か", kNaAdjective, "静かです 静かじゃない 静かだった 静かじゃなかった 静かで", "",
         "静かじゃないです 静かでした 静かなら 静かだったら"},
        {"綺麗", pos("名詞", "*", "形状詞可能"), "綺麗です 綺麗じゃない 綺麗だった 綺麗じゃなかった 綺麗で", "",
         "綺麗じゃないです 綺麗でした 綺麗なら 綺麗だったら"},
    };
    for (const Case& c : cases) {
        // Adds the word to the message of any check that fails in this round; the lists alone
        // would not always show which row it was.
        SCOPED_TRACE(c.word);
        const auto set = get_conjugations(QString::fromUtf8(c.word), c.pos);
        // Must come before the lists are read through the optional. A failure here leaves the
        // whole test, so the rows after it are not tried.
        ASSERT_TRUE(set.has_value());
        EXPECT_EQ(texts(set->core), QString::fromUtf8(c.core));
        EXPECT_EQ(texts(set->extended), QString::fromUtf8(c.extended));
        EXPECT_EQ(texts(set->full), QString::fromUtf8(c.full));
        // No word in this table may carry a separate reading, くる in kana included. Readings are
        // expected only for 来る, which has its own test below.
        for (const auto* list : {&set->core, &set->extended, &set->full})
            for (const ConjugatedForm& f : *list) EXPECT_FALSE(f.reading.has_value()) << qPrintable(f.label);
    }
}

TEST(Conjugation, PotentialOfSuruVerbs) {
    // One kanji before する makes 愛せる; a longer stem keeps できる.
    const std::pair<const char*, const char*> cases[] = {
        {"愛する", "愛せる"}, {"訳する", "訳せる"}, {"勉強する", "勉強できる"}, {"する", "できる"}, {"あいする", "あいできる"}};
    // All five words get the same fields, so only the text before する can decide the potential. 愛する
    // has one kanji there and gives 愛せる; あいする has two kana there and gives あいできる.
    for (const auto& [word, potential] : cases) {
        SCOPED_TRACE(word);
        const auto set = get_conjugations(QString::fromUtf8(word), kSuru);
        ASSERT_TRUE(set.has_value());
        // Guards the index below: the list must hold the potential at 0 and the volitional after
        // it. An ASSERT stops the test before a shorter list could be indexed.
        ASSERT_EQ(set->extended.size(), 2);
        EXPECT_EQ(set->extended[0].label, QStringLiteral("Potential"));
        EXPECT_EQ(set->extended[0].text, QString::fromUtf8(potential));
    }
}

TEST(Conjugation, LabelsInOrder) {
    const auto verb = get_conjugations(QStringLiteral("書く"), kGodanKa);
    ASSERT_TRUE(verb);
    QStringList labels;
    // Walks core, extended and full in turn, so the string below fixes the order inside each list
    // as well as which list a label belongs beside: five labels, then two, then eight.
    for (const auto* list : {&verb->core, &verb->extended, &verb->full})
        for (const ConjugatedForm& f : *list) labels.append(f.label);
    // Joined with a bar and not a space, because labels such as "Past negative" contain spaces
    // themselves.
    EXPECT_EQ(labels.join(u'|'), QStringLiteral("Masu (polite)|Negative|Past|Past negative|Te-form|Potential|"
                                                "Volitional|Masu negative|Masu past|Masu past negative|Passive|"
                                                "Causative|Conditional (ba)|Conditional (tara)|Imperative"));
    const auto adjective = get_conjugations(QStringLiteral("静か"), kNaAdjective);
    ASSERT_TRUE(adjective);
    labels.clear();
    // The extended list is left out, as it is empty for 静か in the table above. That leaves five
    // core labels and four full ones.
    for (const auto* list : {&adjective->core, &adjective->full})
        for (const ConjugatedForm& f : *list) labels.append(f.label);
    EXPECT_EQ(labels.join(u'|'), QStringLiteral("Polite (です)|Negative|Past|Past negative|Te-form|"
                                                "Negative (polite)|Past (polite)|Conditional (ba)|Conditional (tara)"));
}

// The kanji hides a changing sound: 来ます is read きます, but 来ない is こない and 来れば is くれば. The expected
// readings are not written out; they are taken from the forms of くる, which FormsByClass checks
// against fixed text.
TEST(Conjugation, KuruInKanjiCarriesKanaReadings) {
    const auto set = get_conjugations(QStringLiteral("来る"), kKuru);
    ASSERT_TRUE(set);
    EXPECT_EQ(texts(set->core), QStringLiteral("来ます 来ない 来た 来なかった 来て"));
    EXPECT_EQ(texts(set->extended), QStringLiteral("来られる 来よう"));
    EXPECT_EQ(texts(set->full),
              QStringLiteral("来ません 来ました 来ませんでした 来られる 来させる 来れば 来たら 来い"));
    const auto kana = get_conjugations(QStringLiteral("くる"), kKuru);
    ASSERT_TRUE(kana);
    // Pairs each list of 来る with the same list of くる. The pairs hold pointers into set and kana,
    // which both outlive the loop.
    for (auto [list, kana_list] : {std::pair{&set->core, &kana->core}, std::pair{&set->extended, &kana->extended},
                                   std::pair{&set->full, &kana->full}}) {
        ASSERT_EQ(list->size(), kana_list->size());
        // The reading is optional, and an empty optional never equals a string, so a form without
        // a reading fails here too.
        for (qsizetype i = 0; i < list->size(); ++i) EXPECT_EQ((*list)[i].reading, (*kana_list)[i].text);
    }
}

// Each row breaks one condition: too few fields for a type at index 4, a type with no forms, an
// empty word, or an ending that does not fit the class. 信ずる is marked as サ行変格 but does not end in
// する, and いい gets nothing although よい has forms.
TEST(Conjugation, WordsWithoutForms) {
    const struct {
        const char* word;
        QStringList pos;
    } cases[] = {
        {"書く", {}},
        {"書く", {QStringLiteral("動詞"), QStringLiteral("一般"), QStringLiteral("*"), QStringLiteral("*")}},
        {"書く", pos("動詞", "文語四段-カ行")},
        {"", kGodanKa},
        {"書ふ", kGodanKa},    // not one of the nine endings
        {"食べた", kIchidan},  // ichidan must end in る
        {"来たる", kKuru},
        {"信ずる", kSuru},
        {"いい", kIAdjective},
        {"綺麗", kIAdjective},  // no final い
        {"", kNaAdjective},
        {"本", pos("名詞", "*")},
        {"静か", pos("副詞", "*")},
        {"𠮟", kGodanKa},  // a character outside the BMP is never cut in half
    };
    for (const auto& c : cases) {
        // Prints the word and its fields, because 書く, 静か or 綺麗 alone would not tell which
        // combination gave forms.
        EXPECT_FALSE(get_conjugations(QString::fromUtf8(c.word), c.pos).has_value())
            << c.word << " " << qPrintable(c.pos.join(u','));
    }
}
