// End to end on the installed MeCab and UniDic.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "language/conjugation.h"
#include "language/mecab_analyzer.h"
#include "language/tokenizer.h"
#include "language/word_units.h"
#include "support/qt_printers.h"

using namespace sorvane::language;

namespace {

// Builds the six part-of-speech fields, where "*" marks one that does not apply.
QStringList pos(std::initializer_list<const char*> parts) {
    QStringList out;
    for (const char* p : parts) out.append(QString::fromUtf8(p));
    return out;
}

}  // namespace

// Goes through the whole path from raw text to tokens with the default analyser. くれ shows how the
// forms differ: its dictionary form くれる follows the spelling of the text, while the lemma is 呉れる.
// The final 。 yields no token.
TEST(Unidic, SentenceTokens) {
    const QList<Token> tokens = tokenize(QStringLiteral("友達がプレゼントをくれた。"));
    const QList<Token> expected = {
        {QStringLiteral("友達"), QStringLiteral("友達"), QStringLiteral("ともだち"), QStringLiteral("名詞"),
         pos({"名詞", "普通名詞", "一般", "*", "*", "*"}), QStringLiteral("ともだち"), QStringLiteral("友達")},
        {QStringLiteral("が"), QStringLiteral("が"), QStringLiteral("が"), QStringLiteral("助詞"),
         pos({"助詞", "格助詞", "*", "*", "*", "*"}), QStringLiteral("が"), QStringLiteral("が")},
        {QStringLiteral("プレゼント"), QStringLiteral("プレゼント"), QStringLiteral("ぷれぜんと"),
         QStringLiteral("名詞"), pos({"名詞", "普通名詞", "サ変可能", "*", "*", "*"}), QStringLiteral("ぷれぜんと"),
         QStringLiteral("プレゼント")},
        {QStringLiteral("を"), QStringLiteral("を"), QStringLiteral("を"), QStringLiteral("助詞"),
         pos({"助詞", "格助詞", "*", "*", "*", "*"}), QStringLiteral("を"), QStringLiteral("を")},
        {QStringLiteral("くれ"), QStringLiteral("くれる"), QStringLiteral("くれ"), QStringLiteral("動詞"),
         pos({"動詞", "非自立可能", "*", "*", "下一段-ラ行", "連用形-一般"}), QStringLiteral("くれる"),
         QStringLiteral("呉れる")},
        {QStringLiteral("た"), QStringLiteral("た"), QStringLiteral("た"), QStringLiteral("助動詞"),
         pos({"助動詞", "*", "*", "*", "助動詞-タ", "終止形-一般"}), QStringLiteral("た"), QStringLiteral("た")},
    };
    EXPECT_EQ(tokens, expected);
    EXPECT_EQ(sentence_kana(QStringLiteral("友達がプレゼントをくれた。")),
              QStringLiteral("ともだち が ぷれぜんと を くれ た"));
}

// Unlike tokenize, sentence_reading has to return the leading space, the full-width space and the
// line break. 友達 gets no extra space in front, since one is already there.
TEST(Unidic, ReadingKeepsPunctuationAndSpaces) {
    EXPECT_EQ(sentence_reading(QStringLiteral(" 友達 が　プレゼントをくれた。\n")),
              QStringLiteral(" 友達[ともだち] が　プレゼントをくれた。\n"));
    EXPECT_TRUE(tokenize(QString()).isEmpty());
    EXPECT_EQ(sentence_reading(QString()), QString());
}

// Callers can only line morphemes up with the text if the surfaces, laid end to end, give it back
// exactly. White space, a zero character, surrogate pairs and over-long runs are the places where
// characters could get lost.
TEST(Unidic, SurfacesGiveBackTheInput) {
    // MeCab stores a node's length in an unsigned short, which ends at 65535, so 70000 letters in
    // one run cannot fit.
    const QString long_run(70000, u'a');  // longer than a MeCab node can say
    const QString texts[] = {
        QStringLiteral("  行った\t\tよ。\r\n\n次 Ð ｱｲｳ　😀 x "),
        QStringLiteral("東京") + long_run + QStringLiteral("です"),
        QStringLiteral("a\u0000b"),
        // Runs of one kind long enough to be cut into pieces.
        QString(700, u'ア') + QStringLiteral("です") + QString(600, u'7'),
        QStringLiteral("😀").repeated(400) + QStringLiteral("ÐΩ").repeated(300),
        // A second piece that ends in a line break, a word right after it.
        QStringLiteral("猫が好きです。").repeated(779) + QString(18, u'a') + QStringLiteral("\n昨日は雨だった。"),
    };
    for (const QString& text : texts) {
        QString joined;
        for (const Morpheme& m : default_analyzer().analyze(text)) joined += m.surface;
        EXPECT_EQ(joined, text);
    }
}

TEST(Unidic, Romaji) {
    EXPECT_EQ(to_romaji(QStringLiteral("脂肪")), QStringLiteral("Shibou"));
    EXPECT_EQ(to_romaji(QStringLiteral("友達がプレゼントをくれた。")),
              QStringLiteral("Tomodachi ga purezento o kureta."));
    EXPECT_EQ(to_romaji(QStringLiteral(" 私は学校に行っています ")),
              QStringLiteral("Watashi wa gakkou ni itte imasu"));
    EXPECT_EQ(to_romaji(QString()), QString());
}

// Checks that the dictionary form and part of speech of a token are what get_conjugations expects.
TEST(Unidic, TokensFeedConjugation) {
    const QList<Token> tokens = tokenize(QStringLiteral("昨日いった店は静かで高かった"));
    QStringList past;
    for (const Token& t : tokens) {
        // Words that do not conjugate give no set and are skipped, so only three of the tokens
        // leave an entry. core[2] is the past form.
        if (const auto set = get_conjugations(t.dictionary_form, t.sudachi_pos)) past.append(set->core[2].text);
    }
    // 静か gives 静かだった although the text has 静かで, because the form is built from the dictionary form
    // and not from the sentence.
    EXPECT_EQ(past, QStringList({QStringLiteral("いった"), QStringLiteral("静かだった"), QStringLiteral("高かった")}));
}

TEST(Unidic, ConcurrentCallsAgree) {
    const QStringList sentences = {QStringLiteral("友達がプレゼントをくれた。"), QStringLiteral("猫が静かに寝ている"),
                                   QStringLiteral("明日は東京へ行きます"), QStringLiteral("コーヒーを飲みませんか？")};
    std::vector<QList<Token>> expected;
    // The expected tokens are made on this thread before any other starts, so they come from calls
    // that had no competition.
    for (const QString& s : sentences) expected.push_back(tokenize(s));
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Each thread starts at a different place in the list, so different sentences are
                // analysed at the same time: thread 1 begins with sentence 1, thread 6 with
                // sentence 2.
                const int n = (t + i) % sentences.size();
                if (tokenize(sentences[n]) != expected[n]) ++mismatches;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(Unidic, RepeatedWordsAndAReloadedAnalyserReadTheSame) {
    // Features read once are shared: a word seen again, or met by an
    // analyser loaded after another was let go, must read as the first time.
    const QString text = QStringLiteral("友達がプレゼントをくれた。友達がくれた。");
    // Flattens a morpheme into twelve strings, six fields and six parts of speech, so that a
    // failure prints the field that differs.
    auto fields = [](const Morpheme& m) {
        return QStringList{m.surface, m.dictionary_form, m.reading_form, m.pronunciation, m.base_reading, m.lemma} +
               m.part_of_speech;
    };
    QList<QStringList> first;
    {
        // The analyser is destroyed at the end of this block, before the second one is made. The
        // strings in first have to stay valid without it.
        const auto analyzer = make_mecab_analyzer();
        for (const Morpheme& m : analyzer->analyze(text)) first.append(fields(m));
    }
    // Guards the indexing below, which reaches element 7.
    ASSERT_GE(first.size(), 10);
    // The first sentence gives seven morphemes, 友達 が プレゼント を くれ た 。, so the second 友達 is at index
    // 7.
    EXPECT_EQ(first[7], first[0]);  // 友達
    EXPECT_EQ(first[0], (QStringList{"友達", "友達", "トモダチ", "トモダチ", "トモダチ", "友達"} +
                         QStringList{"名詞", "普通名詞", "一般", "*", "*", "*"}));
    const auto again = make_mecab_analyzer();
    QList<QStringList> second;
    for (const Morpheme& m : again->analyze(text)) second.append(fields(m));
    EXPECT_EQ(second, first);
}

TEST(Unidic, WordsSharingTheirFeaturesKeepTheirOwnText) {
    // Unknown words of one kind share the analyser's features; each keeps
    // its own surface and, having no dictionary form of its own, its own
    // text as that too, however often the others came before.
    const QString text = QStringLiteral("ズンドコベロンチョとピギャーモフモフとズンドコベロンチョ");
    // The second round meets the same words again, when the shared features have already been used
    // by all of them.
    for (int round = 0; round < 2; ++round) {
        QStringList seen;
        for (const Token& t : tokenize(text)) {
            // A dictionary form left over from another unknown word would show up here as a
            // mismatch with the token's own surface.
            EXPECT_EQ(t.dictionary_form, t.surface);
            seen.append(t.surface);
        }
        EXPECT_EQ(seen.join(u'|'), QStringLiteral("ズンドコベロンチョ|と|ピギャーモフモフ|と|ズンドコベロンチョ"));
    }
}

TEST(Unidic, ReadingsChangedAfterTheAnalyserAreTheOnesGiven) {
    // The analyser hands readings on with their hiragana; a later stage that
    // gives a unit another reading must not get the old hiragana back.
    const auto mecab = make_mecab_analyzer();
    // Wraps the plain analyser and asks the callback for the readings of a written form. Only お母さん
    // has one here, おかあさん, so all other words keep what MeCab gave them. It is declared after
    // mecab and therefore destroyed before it.
    const WordUnitAnalyzer units(*mecab, [](const QString& written) {
        return written == QStringLiteral("お母さん") ? QList<QStringList>{{QStringLiteral("おかあさん")}}
                                                       : QList<QStringList>();
    });
    QStringList readings;
    for (const Token& t : tokenize(QStringLiteral("お母さんが母に来た"), units)) readings.append(t.reading);
    // The same 母 reads かあ inside お母さん and はは on its own. A hiragana form kept from the first
    // analysis would give the wrong one inside the unit.
    EXPECT_EQ(readings.join(u' '), QStringLiteral("お かあ さん が はは に き た"));
    // Only the kanji parts carry brackets, so the unit's reading has to be split over お, 母 and さん
    // first.
    EXPECT_EQ(sentence_reading(QStringLiteral("お母さんが来た"), units), QStringLiteral("お 母[かあ]さんが 来[き]た"));
}

TEST(Unidic, TokensOutliveTheThreadThatMadeThem) {
    // Each thread keeps the words it read; tokens handed to another thread
    // stay whole after it ends, and changing a copy changes nothing else.
    const QString text = QStringLiteral("昨日の夜、駅前の喫茶店でコーヒーを飲みながら本を読んでいました。");
    const QList<Token> here = tokenize(text);
    QList<Token> made;
    // The join returns after the thread has ended and its thread-local data is gone, so the
    // comparison below reads tokens that have outlived both.
    std::thread([&] { made = tokenize(text); }).join();
    EXPECT_EQ(made, here);
    // A QList copy shares its data until one side writes. The loop writes to a string, to a list
    // element and to a single character, and each of these must detach and leave made untouched.
    QList<Token> copy = made;
    for (Token& t : copy) {
        t.reading += u'x';
        t.sudachi_pos[0] = QStringLiteral("x");
        t.surface[0] = u'x';
    }
    EXPECT_EQ(made, here);
}

// Resident KiB of the files this process maps from the installed UniDic.
double unidic_resident_kib() {
    // In smaps each mapping has a header line with its address range and path, followed by "Name:
    // value" lines. The function remembers whether the last header was a UniDic file and adds up
    // the Rss values that follow. It returns -1 if the file cannot be opened.
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return -1;
    // The kernel lists resolved paths, so symbolic links are followed first. The slash at the end
    // keeps a folder whose name merely begins the same from matching.
    const QByteArray dir = QFile::encodeName(QFileInfo(QString::fromLatin1(kUnidicDir)).canonicalFilePath()) + '/';
    double kib = 0;
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        // Takes the number out of a line such as "Rss:   120 kB", which gives 120.
        if (line.startsWith("Rss:")) {
            if (inside) kib += line.mid(4).trimmed().split(' ').value(0).toDouble();
        } else if (!line.left(line.indexOf(' ')).endsWith(':')) {  // a mapping's header line
            // A header's first word is an address range without a colon at the end, which tells it
            // from the value lines. The flag stays set until the next header.
            inside = line.contains(" " + dir);
        }
    }
    return kib;
}

// Releasing pages must lower the resident memory and change no result. The argument is how long
// the analyser must have been idle, so 0 releases at once, and the return value says whether
// anything was released.
TEST(Unidic, IdleReleaseOfDictionaryPagesKeepsEveryReading) {
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("第%1章、友達は静かな図書館で難しい本を読み続けていた。").arg(i);
    // This also pulls the dictionary pages into memory, without which there would be nothing to
    // release below.
    const QList<Token> expected = tokenize(text);
    EXPECT_FALSE(release_idle_analyser_pages(3600));  // it has just analysed
    const double before = unidic_resident_kib();
    ASSERT_TRUE(release_idle_analyser_pages(0));
    EXPECT_LT(unidic_resident_kib(), before);
    EXPECT_FALSE(release_idle_analyser_pages(0));  // nothing mapped in since
    EXPECT_EQ(tokenize(text), expected);
    // True again because the tokenize call just above brought pages back in.
    EXPECT_TRUE(release_idle_analyser_pages(0));

    // Pages let go of while other threads analyse come back as they were.
    std::atomic<bool> stop{false};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            while (!stop)
                if (tokenize(text) != expected) ++mismatches;
        });
    // 50 rounds with a pause of 2 ms spread the releases over at least 100 ms, so they fall in the
    // middle of running analyses.
    for (int i = 0; i < 50; ++i) {
        release_idle_analyser_pages(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Has to come before the joins, since the threads loop until they see it.
    stop = true;
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

TEST(Unidic, MissingDictionaryNamesThePackage) {
    QTemporaryDir empty;
    try {
        make_mecab_analyzer(empty.path());
        // Reached only if nothing was thrown. An exception of another type is not caught here and
        // fails the test as well.
        FAIL() << "no error";
    } catch (const AnalyzerUnavailable& e) {
        // The message has to name both the package to install and the folder that was searched, so
        // a user can act on it.
        EXPECT_TRUE(e.message().contains(QStringLiteral("unidic-mecab"))) << e.what();
        EXPECT_TRUE(e.message().contains(empty.path())) << e.what();
    }
}

// These verbs depart from the regular pattern of their class: くださる gives くださいます and not くださります,
// and 問う gives 問うた and not 問った. Going through tokenize checks that the exceptions match the part
// of speech the installed dictionary really assigns.
TEST(Unidic, ConjugationExceptionsOfAnalysedVerbs) {
    // The verb as the analyser classes it, then one telling form.
    const struct {
        const char* verb;
        const char* label;
        const char* form;
    } cases[] = {
        {"くださる", "Masu (polite)", "くださいます"}, {"くださる", "Imperative", "ください"},
        {"いらっしゃる", "Imperative", "いらっしゃい"}, {"おっしゃる", "Masu (polite)", "おっしゃいます"},
        {"なさる", "Imperative", "なさい"},          {"問う", "Past", "問うた"},
        {"請う", "Te-form", "請うて"},               {"愛する", "Potential", "愛せる"},
        {"くれる", "Imperative", "くれ"},            {"ある", "Potential", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb);
        const QList<Token> tokens = tokenize(QString::fromUtf8(c.verb));
        // A verb split into several tokens would make tokens[0] a fragment, so the test stops here
        // in that case.
        ASSERT_EQ(tokens.size(), 1);
        const auto set = get_conjugations(tokens[0].dictionary_form, tokens[0].sudachi_pos);
        ASSERT_TRUE(set.has_value());
        QString found;
        // The label may be in any of the three lists, so all are searched and the last match
        // counts. If none matches, found stays empty, which is how the ある row expects no potential
        // form.
        for (const auto* list : {&set->core, &set->extended, &set->full})
            for (const ConjugatedForm& f : *list)
                if (f.label == QString::fromUtf8(c.label)) found = f.text;
        EXPECT_EQ(found, QString::fromUtf8(c.form));
    }
}
