#include "language/dictionary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QTemporaryDir>
#include <QVariant>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "language/dictionary_file.h"
#include "language/dictionary_fixture.h"
#include "support/qt_printers.h"
#include "support/unusable_files.h"

using namespace sorvane::language;
using sorvane::testing::Fixture;
using sorvane::testing::SenseSpec;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class DictionaryTest : public ::testing::Test {
protected:
    QString db_path() const { return dir_.filePath(QStringLiteral("jamdict.db")); }
    QTemporaryDir dir_;
};

}  // namespace

TEST_F(DictionaryTest, LookupFlattensSensesOfEachEntry) {
    {
        Fixture f(db_path());
        f.add_entry(
            {"嫌い"}, {"きらい", "ぎらい"},
            {{{"disliked", "hated"}, {"adj-na", "n"}, {"note one"}, {"好き・すき・1", "好き・すき・2"}, {"国語・2"}},
             {{"tendency", "disliked"}, {"n"}, {"note two", "note one"}, {}, {"国語・こくご・2"}},
             {{"distinction", "discrimination", "third"}, {"n", "suf"}}},
            true);
    }
    Dictionary dict(db_path());
    const auto entries = dict.lookup("嫌い");
    ASSERT_EQ(entries.size(), 1);
    const DictEntry& e = entries[0];
    EXPECT_EQ(e.word, "嫌い");
    EXPECT_EQ(e.reading, "きらい");
    // Five glosses, taken sense by sense; a repeated gloss stays and counts.
    EXPECT_THAT(e.glosses, ElementsAre("disliked", "hated", "tendency", "disliked", "distinction"));
    EXPECT_THAT(e.pos, ElementsAre("adj-na", "n", "suf"));
    EXPECT_THAT(e.notes, ElementsAre("note one", "note two"));
    // Cleaned references, duplicates removed after cleaning.
    EXPECT_THAT(e.antonyms, ElementsAre("好き (すき)"));
    EXPECT_THAT(e.see_also, ElementsAre("国語", "国語 (こくご)"));
    EXPECT_EQ(e.source_lang, std::nullopt);
}

TEST_F(DictionaryTest, SourceLanguageComesFromTheFirstSenseThatNamesOne) {
    struct Case {
        const char* word;
        std::vector<QStringList> sources;  // per sense
        std::optional<QString> expected;
    };
    const std::vector<Case> cases = {
        {"アルバイト", {{"ger", "eng"}}, "German"},
        {"カタ", {{"ara"}}, "ara"},
        {"パン", {{}, {"por"}, {"fre"}}, "Portuguese"},
        {"ホノルル", {{"haw"}}, "Hawaiian"},
        {"ペン", {{}, {}}, std::nullopt},
    };
    {
        Fixture f(db_path());
        for (const Case& c : cases) {
            std::vector<SenseSpec> senses;
            for (const QStringList& s : c.sources) senses.push_back({{"gloss"}, {}, {}, {}, {}, s});
            f.add_entry({}, {c.word}, senses);
        }
    }
    Dictionary dict(db_path());
    for (const Case& c : cases) {
        const auto entries = dict.lookup(c.word);
        ASSERT_EQ(entries.size(), 1) << c.word;
        EXPECT_EQ(entries[0].source_lang, c.expected) << c.word;
    }
}

TEST_F(DictionaryTest, LookupEchoesTheQueryAndFallsBackToItForTheReading) {
    {
        Fixture f(db_path());
        f.add_entry({"箸"}, {"はし"}, {{{"chopsticks"}}}, true);
        f.add_entry({"橋"}, {"はし"}, {{{"bridge"}}}, true);
        f.add_entry({"端"}, {"はし"}, {{{"edge"}}});
        f.add_entry({"〆"}, {}, {{{"tie up"}}});
        f.add_entry({}, {}, {{{"formless"}}});
    }
    Dictionary dict(db_path());

    const auto hashi = dict.lookup("はし");
    ASSERT_EQ(hashi.size(), 3);
    for (const DictEntry& e : hashi) {
        EXPECT_EQ(e.word, "はし");
        EXPECT_EQ(e.reading, "はし");
    }
    // Common entries first, then in the database's order.
    EXPECT_EQ(hashi[0].glosses, QStringList{"chopsticks"});
    EXPECT_EQ(hashi[2].glosses, QStringList{"edge"});

    const auto shime = dict.lookup("〆");
    ASSERT_EQ(shime.size(), 1);
    EXPECT_EQ(shime[0].reading, "〆");

    // An entry with no form at all is still an answer to `lookup`...
    const auto formless = dict.lookup("formless");
    ASSERT_EQ(formless.size(), 1);
    EXPECT_EQ(formless[0].word, "formless");
    EXPECT_EQ(formless[0].reading, "formless");
    // ...but has no headword to offer as an alternative.
    EXPECT_THAT(dict.lookup_alternatives("formless"), IsEmpty());
}

TEST_F(DictionaryTest, EnglishQueryGivesAlternativesUnderTheirOwnHeadwords) {
    {
        Fixture f(db_path());
        f.add_entry({"脂肪"}, {"しぼう"},
                    {{{"fat", "grease"}, {"n"}, {"a note"}, {"痩せ・やせ"}, {"油・あぶら"}, {"eng"}}}, true);
        f.add_entry({"太い"}, {"ふとい"}, {{{"thick"}, {"adj-i"}}, {{"fat (of a person)"}, {"adj-i"}}});
        f.add_entry({}, {"デブ"}, {{{"fat person"}}, {{"Fat"}}});
        f.add_entry({"行く"}, {"いく", "ゆく"}, {{{"to go", "to move"}, {"v5k-s", "vi"}}});
    }
    Dictionary dict(db_path());

    const auto fat = dict.lookup_alternatives("fat");
    ASSERT_EQ(fat.size(), 3);
    EXPECT_EQ(fat[0].word, "脂肪");
    EXPECT_EQ(fat[0].reading, "しぼう");
    EXPECT_THAT(fat[0].glosses, ElementsAre("fat", "grease"));
    EXPECT_THAT(fat[0].pos, ElementsAre("n"));
    EXPECT_THAT(fat[0].notes, IsEmpty());
    EXPECT_THAT(fat[0].antonyms, IsEmpty());
    EXPECT_THAT(fat[0].see_also, IsEmpty());
    EXPECT_EQ(fat[0].source_lang, std::nullopt);
    // A gloss with a remark in parentheses still matches; its headword leads.
    EXPECT_EQ(fat[1].word, "太い");
    EXPECT_THAT(fat[1].pos, ElementsAre("adj-i"));
    // Equal places in their entries: a katakana word after. No kanji form:
    // the kana form is the headword.
    EXPECT_EQ(fat[2].word, "デブ");
    EXPECT_EQ(fat[2].reading, "デブ");

    for (const char* query : {"go", "Go", "to go", "  to   GO "})
        EXPECT_EQ(dict.lookup_alternatives(query).value(0).word, "行く") << query;
    const auto iku = dict.lookup_alternatives("ゆく");
    ASSERT_EQ(iku.size(), 1);
    EXPECT_EQ(iku[0].word, "行く");
    EXPECT_EQ(iku[0].reading, "いく");
}

// Among entries that hold an English word equally (all common, the gloss at
// the same place), the everyday word leads: a sense in plain register
// before one marked male, vulgar, honorific..., a Japanese word before a
// katakana echo of the English, then the entry with more senses, and only
// then the shorter reading.
TEST_F(DictionaryTest, AnEnglishWordListsTheEverydayWordFirst) {
    {
        Fixture f(db_path());
        f.add_entry({"碁"}, {"ご"}, {{{"go", "board game"}, {"n"}}}, true);
        f.add_entry({"行く"}, {"いく"}, {{{"to go"}, {"v5k-s"}}, {{"to proceed"}}, {{"to die"}}}, true);
        f.add_entry({"喰う"}, {"くう"}, {{{"to eat"}, {"v5u"}, {"male term or language"}}, {{"to live"}}, {{"to bite"}}},
                    true);
        f.add_entry({"食べる"}, {"たべる"}, {{{"to eat"}, {"v1"}}, {{"to live on"}}}, true);
        f.add_entry({}, {"ラン"}, {{{"run"}, {"n"}}, {{"rump"}}, {{"LAN"}}}, true);
        f.add_entry({"走る"}, {"はしる"}, {{{"to run"}, {"v5r"}}, {{"to travel"}}}, true);
        f.add_entry({"奔る"}, {"はしる"}, {{{"to run"}, {"v5r"}, {"archaism"}}}, true);
    }
    Dictionary dict(db_path());
    const auto words = [&](const char* query) {
        QStringList out;
        for (const DictEntry& e : dict.lookup_alternatives(query)) out.append(e.word);
        return out;
    };
    EXPECT_THAT(words("go"), ElementsAre("行く", "碁"));
    EXPECT_THAT(words("eat"), ElementsAre("食べる", "喰う"));
    EXPECT_THAT(words("run"), ElementsAre("走る", "ラン", "奔る"));
}

// How much a word is used outweighs where its gloss stands (word: 言葉
// holds "word" in its second sense), a katakana echo stays behind, and a
// sense marked slang, archaic or vulgar comes after every plain one, common
// or not (cat: 猫 before ぬこ).
TEST_F(DictionaryTest, AnEnglishWordListsTheMostUsedWordFirst) {
    {
        Fixture f(db_path());
        f.add_entry({"修める"}, {"おさめる"}, {{{"to study", "to complete (a course)"}, {"v1"}}}, true, 3);
        f.add_entry({"勉強"}, {"べんきょう"}, {{{"study"}, {"n"}}, {{"diligence"}}}, true, 9);
        f.add_entry({"言"}, {"げん"}, {{{"word", "remark"}, {"n"}}}, true, 0);
        f.add_entry({"言葉"}, {"ことば"}, {{{"language"}, {"n"}}, {{"word", "words"}}}, true, 14);
        f.add_entry({}, {"ワード"}, {{{"word"}, {"n"}}}, true, 8);
        f.add_entry({}, {"ぬこ"}, {{{"cat"}, {"n"}, {"Internet slang"}}}, true, 0);
        f.add_entry({"猫"}, {"ねこ"}, {{{"cat (Felis catus)"}, {"n"}}}, false, 10);
    }
    Dictionary dict(db_path());
    const auto words = [&](const char* query) {
        QStringList out;
        for (const DictEntry& e : dict.lookup_alternatives(query)) out.append(e.word);
        return out;
    };
    EXPECT_THAT(words("study"), ElementsAre("勉強", "修める"));
    EXPECT_THAT(words("word"), ElementsAre("言葉", "言", "ワード"));
    EXPECT_THAT(words("cat"), ElementsAre("猫", "ぬこ"));
}

// An English word looked up keeps the entries whose first gloss is that
// word, in their order, whether the key's cards are kept with it (four or
// more entries) or read one by one; the alternatives keep every gloss match.
TEST_F(DictionaryTest, AnEnglishLookupKeepsTheEntriesItsWordNames) {
    {
        Fixture f(db_path());
        f.add_entry({"株"}, {"かぶ"}, {{{"stock", "share"}}}, true);
        f.add_entry({"在庫"}, {"ざいこ"}, {{{"inventory", "stock"}}}, true);
        f.add_entry({"ストック"}, {"ストック"}, {{{"Stock"}}, {{"ski pole"}}});
        f.add_entry({"蓄え"}, {"たくわえ"}, {{{"to stock", "store"}}});
        f.add_entry({"仕入れ"}, {"しいれ"}, {{{"stock (of goods)"}}});
        f.add_entry({"品"}, {"しな"}, {{{"goods"}}, {{"stock"}}});
        f.add_entry({"STOCK"}, {"ストック"}, {{{"STOCK"}}});  // another word, though its key is the same
        f.add_entry({"棚"}, {"たな"}, {{{"shelf"}}, {{"shelving"}}});
        f.add_entry({"鍋"}, {"なべ"}, {{{"Shelf", "pan"}}});
        f.add_entry({}, {"stock"}, {{{"livestock"}}});  // written so: a form, not a gloss
    }
    Dictionary dict(db_path());
    const auto words = [](const QList<DictEntry>& entries) {
        QStringList out;
        for (const DictEntry& e : entries) out.append(e.kana_forms.value(0));
        return out;
    };
    // Cards kept with the key ("stock": eight entries).
    EXPECT_THAT(words(dict.lookup("stock")), ElementsAre("stock", "かぶ", "ストック"));
    EXPECT_THAT(words(dict.lookup("Stock")), ElementsAre("かぶ", "ストック"));  // forms match as written
    EXPECT_THAT(words(dict.lookup("to stock")), ElementsAre("たくわえ"));
    EXPECT_THAT(dict.lookup("stock")[2].glosses, ElementsAre("Stock", "ski pole"));
    EXPECT_EQ(dict.lookup_alternatives("stock").size(), 8);
    // Cards read one by one ("shelf": two entries).
    EXPECT_THAT(words(dict.lookup("shelf")), ElementsAre("たな", "なべ"));
    EXPECT_THAT(words(dict.lookup("shelving")), IsEmpty());
    EXPECT_EQ(dict.lookup_alternatives("shelving").size(), 1);
}

TEST_F(DictionaryTest, UserTextIsMatchedLiterally) {
    {
        Fixture f(db_path());
        f.add_entry({"学校"}, {"がっこう"}, {{{"school"}}});
        f.add_entry({"100%"}, {"ひゃくパーセント"}, {{{"one hundred percent"}}});
    }
    Dictionary dict(db_path());
    for (const char* query : {"%", "_", "学%", "学_", "'; DROP TABLE entry; --", "\" OR 1=1 --", "school%"}) {
        EXPECT_THAT(dict.lookup(query), IsEmpty()) << query;
        EXPECT_THAT(dict.lookup_alternatives(query), IsEmpty()) << query;
    }
    EXPECT_EQ(dict.lookup("100%").size(), 1);
    EXPECT_EQ(dict.lookup("学校").size(), 1);
}

TEST_F(DictionaryTest, MissingDatabaseAnswersEmptyAndMemoisesIt) {
    Dictionary dict(db_path());
    EXPECT_THAT(dict.lookup("学校"), IsEmpty());
    EXPECT_THAT(dict.lookup_alternatives("school"), IsEmpty());
    EXPECT_THAT(dict.lookup_kanji("学校"), IsEmpty());
    EXPECT_THAT(dict.list_radicals(), IsEmpty());
    EXPECT_THAT(dict.search_by_radicals({"子"}), IsEmpty());

    {
        Fixture f(db_path());
        f.add_entry({"学校"}, {"がっこう"}, {{{"school"}}});
        f.add_character("学", 1, {"study"}, {"ガク"}, {"まな.ぶ"});
        f.add_radical("子", "学");
    }
    // Memoised answers stay; new arguments and the radical data see the file.
    EXPECT_THAT(dict.lookup("学校"), IsEmpty());
    EXPECT_THAT(dict.lookup_alternatives("school"), IsEmpty());
    EXPECT_THAT(dict.lookup_kanji("学校"), IsEmpty());
    EXPECT_EQ(dict.lookup("がっこう").size(), 1);
    EXPECT_EQ(dict.lookup_kanji("学").size(), 1);
    EXPECT_THAT(dict.list_radicals(), ElementsAre("子"));
    EXPECT_THAT(dict.search_by_radicals({"子"}), ElementsAre("学"));
}

// Warnings of the dictionary's log category, counted while it lives.
class DictionaryWarnings {
public:
    DictionaryWarnings() {
        count_ = 0;
        previous_ = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString&) {
                if (type == QtWarningMsg && QByteArrayView(context.category) == "sorvane2.dictionary") ++count_;
            });
    }
    ~DictionaryWarnings() { qInstallMessageHandler(previous_); }
    int count() const { return count_; }

private:
    static inline std::atomic<int> count_{0};
    QtMessageHandler previous_;
};

// Any file the dictionary cannot use counts as missing: every lookup and the
// radical search answer empty (none throws), it is told once in the log and
// named by problem(), and a sound file put in its place is read.
TEST_F(DictionaryTest, AFileThatCannotBeUsedCountsAsMissingSaidOnceUntilReplaced) {
    std::vector<sorvane::testing::UnusableFile> cases = sorvane::testing::unusable_database_files();
    // Also a database whose pages past the first were overwritten.
    cases.push_back({"torn",
                     [](const QString& path) {
                         {
                             Fixture f(path);
                             for (int i = 0; i < 4; ++i)
                                 f.add_entry({QStringLiteral("語%1").arg(i)}, {"ご"},
                                             {{{QString(3000, QChar(u'a' + i))}}});
                             f.add_character("学", 1, {"study"}, {"ガク"}, {"まな.ぶ"});
                             f.add_radical("子", "学");
                         }
                         QFile damaged(path);
                         if (!damaged.open(QIODevice::ReadWrite) || damaged.size() <= 8192) return false;
                         damaged.seek(4096);
                         damaged.write(QByteArray(damaged.size() - 4096, '\xff'));
                         return true;
                     },
                     "is damaged"});
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.kind);
        sorvane::testing::remove_unusable_file(db_path());
        ASSERT_TRUE(bad.make(db_path()));
        DictionaryWarnings warnings;
        Dictionary dict(db_path());
        for (int round = 0; round < 2; ++round) {
            EXPECT_THAT(dict.lookup("学校"), IsEmpty());
            EXPECT_THAT(dict.lookup("ご"), IsEmpty());
            EXPECT_THAT(dict.lookup_alternatives("school"), IsEmpty());
            EXPECT_THAT(dict.lookup_kanji("学"), IsEmpty());
            EXPECT_THAT(dict.readings_of("語1"), IsEmpty());
            EXPECT_THAT(dict.senses("語1", "ご"), IsEmpty());
            EXPECT_THAT(dict.list_radicals(), IsEmpty());
            EXPECT_THAT(dict.search_by_radicals({"子"}), IsEmpty());
        }
        EXPECT_EQ(warnings.count(), 1);
        const QString problem = dict.problem();
        EXPECT_TRUE(problem.contains(db_path()) && problem.contains(bad.said)) << problem.toStdString();

        // A sound file put in its place is read; nothing empty was kept.
        sorvane::testing::remove_unusable_file(db_path());
        {
            Fixture f(db_path());
            f.add_entry({"学校"}, {"がっこう"}, {{{"school"}}});
            f.add_character("学", 1, {"study"}, {"ガク"}, {"まな.ぶ"});
            f.add_radical("子", "学");
        }
        EXPECT_EQ(dict.lookup("学校").size(), 1);
        EXPECT_EQ(dict.lookup_alternatives("school").size(), 1);
        EXPECT_EQ(dict.lookup_kanji("学").size(), 1);
        EXPECT_THAT(dict.list_radicals(), ElementsAre("子"));
        EXPECT_EQ(dict.problem(), "");
    }
}

// A missing file is named too; a word that is simply not there is no problem.
TEST_F(DictionaryTest, TheProblemNamesAMissingFileAndNothingElse) {
    Dictionary dict(db_path());
    EXPECT_EQ(dict.problem(), "");  // not looked at yet
    EXPECT_THAT(dict.lookup("学校"), IsEmpty());
    EXPECT_EQ(dict.problem(), "The dictionary file " + db_path() + " is missing.");
    {
        Fixture f(db_path());
        f.add_entry({"学校"}, {"がっこう"}, {{{"school"}}});
    }
    EXPECT_THAT(dict.lookup("鵺"), IsEmpty());
    EXPECT_EQ(dict.problem(), "");
}

TEST_F(DictionaryTest, MemoDropsTheLeastRecentlyUsedArgument) {
    Fixture f(db_path());
    Dictionary dict(db_path());
    auto word = [](int i) { return QStringLiteral("w%1").arg(i); };
    const int capacity = int(Dictionary::kMemoSize);
    for (int i = 0; i < capacity; ++i) EXPECT_THAT(dict.lookup(word(i)), IsEmpty());
    EXPECT_THAT(dict.lookup(word(0)), IsEmpty());         // w0 used again: w1 is now the oldest
    EXPECT_THAT(dict.lookup(word(capacity)), IsEmpty());  // the 2049th argument

    f.add_entry({}, {word(0), word(1), word(capacity)}, {{{"gloss"}}});
    EXPECT_THAT(dict.lookup(word(0)), IsEmpty());         // held: answered from the memo
    EXPECT_THAT(dict.lookup(word(capacity)), IsEmpty());  // held
    EXPECT_EQ(dict.lookup(word(1)).size(), 1);            // dropped, so asked again
}

TEST_F(DictionaryTest, KanjiRecordsInOrderOfFirstAppearance) {
    {
        Fixture f(db_path());
        f.add_character("学", 1, {"study", "learning"}, {"ガク"}, {"まな.ぶ"});
        f.add_character("校", 1, {"school"}, {"コウ", "キョウ"}, {});
        f.add_character("一", 1, {"one"}, {"イチ", "イツ"}, {"ひと-", "ひと.つ"});
        f.add_character("々", std::nullopt, {}, {}, {});
        f.add_character("𠮟", std::nullopt, {"scold"}, {}, {});
        f.add_radical("一", "一学");
        f.add_radical("子", "学");
        f.add_radical("冖", "学");
        f.add_radical("木", "校");
    }
    Dictionary dict(db_path());

    const auto word = dict.lookup_kanji("学校へ学ぶ");
    ASSERT_EQ(word.size(), 2);
    EXPECT_EQ(word[0], (KanjiInfo{"学", {"study", "learning"}, {"ガク"}, {"まな.ぶ"}, {"一", "子", "冖"}, 1}));
    EXPECT_EQ(word[1].literal, "校");
    EXPECT_THAT(word[1].on_readings, ElementsAre("コウ", "キョウ"));
    EXPECT_THAT(word[1].kun_readings, IsEmpty());

    // Its own radical is left out; it was the only one.
    const auto one = dict.lookup_kanji("一");
    ASSERT_EQ(one.size(), 1);
    EXPECT_THAT(one[0].components, IsEmpty());

    const auto bare = dict.lookup_kanji("々𠮟");
    ASSERT_EQ(bare.size(), 2);
    EXPECT_THAT(bare[0].on_readings, IsEmpty());
    EXPECT_EQ(bare[0].grade, std::nullopt);
    EXPECT_EQ(bare[1].literal, "𠮟");

    EXPECT_THAT(dict.lookup_kanji("がっこう"), IsEmpty());
    EXPECT_THAT(dict.lookup_kanji(""), IsEmpty());
}

TEST_F(DictionaryTest, RadicalSearchIntersectsAndSortsByCodePoint) {
    {
        Fixture f(db_path());
        // Inserted out of code-point order on purpose.
        f.add_radical("木", "相校林森𣏟");
        f.add_radical("目", "相目見");
        f.add_radical("一", "一丁");
        f.add_radical("乙", "");
    }
    Dictionary dict(db_path());

    const QStringList radicals = dict.list_radicals();
    EXPECT_THAT(radicals, ElementsAre("一", "乙", "木", "目"));
    EXPECT_EQ(dict.list_radicals(), radicals);

    struct Case {
        QStringList radicals;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{"x"}, {}},
        {{"木", "x"}, {}},
        {{"乙"}, {}},
        {{"木"}, {"林", "校", "森", "相", "𣏟"}},
        {{"木", "目"}, {"相"}},
        {{"目", "木"}, {"相"}},
        {{"目", "目"}, {"目", "相", "見"}},
        {{"一", "目"}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dict.search_by_radicals(c.radicals), c.expected) << c.radicals.join(',').toStdString();
}

TEST_F(DictionaryTest, EachThreadReadsThroughItsOwnHandle) {
    {
        Fixture f(db_path());
        for (int i = 0; i < 50; ++i)
            f.add_entry({QStringLiteral("語%1").arg(i)}, {QStringLiteral("ご%1").arg(i)},
                        {{{QStringLiteral("word %1").arg(i)}}});
    }
    Dictionary dict(db_path());
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (int i = t; i < 50; i += 2) {
                    const auto found = dict.lookup(QStringLiteral("ご%1").arg(i));
                    if (found.size() != 1 || found[0].glosses != QStringList{QStringLiteral("word %1").arg(i)}) ++wrong;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(DictionaryHelpers, CleanWordRef) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"嫌い・きらい・1", "嫌い (きらい)"},
        {"国語・こくご・2", "国語 (こくご)"},
        {"国語・2", "国語"},
        {"国語・２", "国語"},
        {"国語・こくご", "国語 (こくご)"},
        {"国語・・3", "国語"},
        {"国語", "国語"},
        {"", ""},
    };
    for (const auto& [raw, cleaned] : cases) EXPECT_EQ(detail::clean_word_ref(raw), cleaned) << raw.toStdString();
}

TEST(DictionaryHelpers, GlossKeyFoldsCaseRemarksAndTheInfinitiveMarker) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"to go", "go"}, {"Fat (of a person)", "fat"}, {"(a) fat  person", "fat person"},
        {"to", "to"},    {"toast", "toast"},           {"(uk)", ""},
        {"dog (Canis (lupus) familiaris)", "dog"},      {"(a (b) c) fat", "fat"}, {"fat (", "fat ("},
    };
    for (const auto& [text, key] : cases) EXPECT_EQ(detail::gloss_key(text), key) << text.toStdString();
}

TEST_F(DictionaryTest, KanaQueryPrefersTheEntryUsuallyWrittenInKana) {
    {
        Fixture f(db_path());
        f.add_entry({"暮れる"}, {"くれる"}, {{{"to get dark"}, {"v1"}}}, true);
        f.add_entry({"呉れる"}, {"くれる"}, {{{"to give"}, {"v1"}, {"word usually written using kana alone"}}}, true);
        f.add_entry({"繰る"}, {"くる"}, {{{"to reel"}, {"v5r"}}}, true);
        f.add_entry({}, {"くる"}, {{{"to wrap (kana only)"}, {"v5r"}}}, true);
    }
    Dictionary dict(db_path());
    EXPECT_EQ(dict.lookup("くれる").at(0).glosses.at(0), "to give");
    EXPECT_EQ(dict.lookup("くる").at(0).glosses.at(0), "to wrap (kana only)");
    // Written with kanji, the headword itself decides.
    EXPECT_EQ(dict.lookup("暮れる").at(0).glosses.at(0), "to get dark");
}

TEST_F(DictionaryTest, ReadingsOfAWrittenFormEntryByEntry) {
    {
        Fixture f(db_path());
        f.add_entry({"日本"}, {"にほん", "にっぽん"}, {{{"Japan"}}}, true);
        f.add_entry({"日本"}, {"やまと"}, {{{"old Japan"}}});
        f.add_entry({"学校"}, {"がっこう"}, {{{"school"}}}, true);
    }
    Dictionary dict(db_path());
    EXPECT_THAT(dict.readings_of("日本"), ElementsAre(ElementsAre("にほん", "にっぽん"), ElementsAre("やまと")));
    EXPECT_THAT(dict.readings_of("学校"), ElementsAre(ElementsAre("がっこう")));
    // A reading, a part of a written form and an unknown form are no written form.
    for (const char* text : {"がっこう", "学", "日本学校", "本日"})
        EXPECT_THAT(dict.readings_of(text), IsEmpty()) << text;
}

// Answered from memory, or by query when entry ids are too sparse for the
// in-memory table: both must keep every character and the stored order.
TEST_F(DictionaryTest, ReadingsOfKeepEveryCharacterAndTheEntryOrder) {
    const QString odd = QString::fromUtf8("ぁヿ゠ーaＢｶ\xF0\xA0\x80\x8B");  // kana range ends, Latin, half width, outside the BMP
    const std::vector<std::pair<QString, QList<QStringList>>> expected = {
        // Common entries first, then by id; an entry without readings is left out.
        {"表", {{"おもて"}, {"ひょう", "おもて"}}},
        {"面", {{"おもて"}}},
        {"記号", {{odd, "", "きごう"}}},
        {"無", {}},
        {"表面", {}},
    };
    for (const bool sparse : {false, true}) {
        const QString path = dir_.filePath(sparse ? QStringLiteral("sparse.db") : QStringLiteral("dense.db"));
        {
            Fixture f(path);
            f.add_entry({"表"}, {"ひょう", "おもて"}, {{{"table"}}});
            f.add_entry({"表", "面"}, {"おもて"}, {{{"surface"}}}, true);
            f.add_entry({"表"}, {}, {{{"no reading"}}}, true);
            f.add_entry({"記号"}, {odd, "", "きごう"}, {{{"sign"}}});
            f.add_entry({"無"}, {}, {{{"nothing"}}});
            if (sparse)
                f.exec("UPDATE kanji_form SET entry_id = entry_id * 10000000;"
                       "UPDATE kana_form SET entry_id = entry_id * 10000000");
        }
        Dictionary dict(path);
        for (const auto& [written, readings] : expected)
            EXPECT_EQ(dict.readings_of(written), readings) << written.toStdString() << (sparse ? " (sparse)" : "");
    }
}

TEST_F(DictionaryTest, ReadingsAskedWhileTheWrittenFormsLoadAreThoseAfter) {
    {
        Fixture f(db_path());
        for (int i = 0; i < 200; ++i)
            f.add_entry({QStringLiteral("語%1").arg(i)}, {QStringLiteral("ご%1").arg(i)}, {{{"word"}}});
    }
    Dictionary dict(db_path());
    // Several threads ask a fresh reader at once: none may see a half-read list.
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = t; i < 200; i += 4) {
                const auto found = dict.readings_of(QStringLiteral("語%1").arg(i));
                if (found != QList<QStringList>{{QStringLiteral("ご%1").arg(i)}}) ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_THAT(dict.readings_of("語200"), IsEmpty());
}

// A key with many entries is read from cards kept with it, one with few entry
// by entry: both must give what each entry gives looked up alone.
TEST_F(DictionaryTest, ManyEntriesUnderOneKeyGiveWhatEachGivesAlone) {
    QStringList own;  // a key only that entry has
    {
        Fixture f(db_path());
        for (int i = 0; i < 7; ++i) {
            own << QStringLiteral("株%1").arg(i);
            f.add_entry({own.last()}, {"かぶ", QStringLiteral("かぶ%1").arg(i)},
                        {{{QStringLiteral("stock %1").arg(i), "stock"}, {"n", "vs"}, {"note", "note"}, {"売り・うり・1"}, {},
                          i % 2 ? QStringList{"ger"} : QStringList{}},
                         {{"a", "b", "c", "d", "e"}, {"n", "adj-no"}, {"note", "other"}, {}, {"株式"}}});
        }
        own << "かぶら";
        f.add_entry({}, {"かぶ", "かぶら"}, {{{"stock"}, {"n"}}});  // kana only: first among equals
        own << "株券";
        f.add_entry({"株券"}, {"かぶ"}, {{{QStringLiteral("broken\x1f" "separator"), "stock"}}});  // read alone
        own << "蕪";
        f.add_entry({"蕪"}, {"かぶ"}, {{{"turnip", "stock"}, {"n"}, {}, {}, {}, {"eng"}}}, true);  // common: first
    }
    Dictionary dict(db_path());
    const auto many = dict.lookup("かぶ");
    const auto alternatives = dict.lookup_alternatives("stock");
    ASSERT_EQ(many.size(), own.size());
    ASSERT_EQ(alternatives.size(), own.size());
    const QStringList order = {"蕪", "かぶら", "株0", "株1", "株2", "株3", "株4", "株5", "株6", "株券"};
    for (int i = 0; i < order.size(); ++i) {
        DictEntry alone = dict.lookup(order[i]).value(0);
        alone.word = "かぶ";
        EXPECT_EQ(many[i], alone) << order[i].toStdString();
        EXPECT_EQ(alternatives[i], dict.lookup_alternatives(order[i]).value(0)) << order[i].toStdString();
    }
    EXPECT_THAT(many[2].glosses, ElementsAre("stock 0", "stock", "a", "b", "c"));
    EXPECT_THAT(many[2].notes, ElementsAre("note", "other"));
    EXPECT_EQ(many[3].source_lang, "German");
}
