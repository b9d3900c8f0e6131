/*
 * Checks the lookup of a random example sentence by dictionary form against small SQLite files
 * that each test writes for itself. make_db turns Row values into the two tables the lookup reads,
 * and SentencesTest supplies a temporary folder and repeated draws. The tests tell apart two kinds
 * of failure: a missing file means no sentence and is remembered across threads, while an
 * unreadable one throws on each call. Whether the file exists before the first lookup therefore
 * matters in each test.
 */
#include "language/sentences.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <thread>

#include "core/error.h"

using sorvane::language::ExampleSentence;
using sorvane::language::ExampleSentences;

namespace {

struct Row {
    QString jp;
    QString en;
    // Stored as given and not computed from jp, so a test sets the sort order freely: 猫20 is three
    // characters long but is stored with length 20.
    int length;
    // Each form becomes one row of sentence_words, so a sentence with two forms can be found under
    // either.
    QStringList forms;
};

// A sentence database with only the tables and columns the lookup reads.
void make_db(const QString& path, const QList<Row>& rows) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TABLE sentences (id INTEGER PRIMARY KEY, jp TEXT, en TEXT, length INTEGER);"
                           "CREATE TABLE sentence_words (sentence_id INTEGER, dictionary_form TEXT);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_stmt* sentence = nullptr;
    sqlite3_stmt* word = nullptr;
    // Both statements are prepared once and reused for all rows, which is why each step below is
    // followed by a reset.
    sqlite3_prepare_v2(db, "INSERT INTO sentences (id, jp, en, length) VALUES (?, ?, ?, ?)", -1, &sentence, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO sentence_words VALUES (?, ?)", -1, &word, nullptr);
    // Ids are handed out here, not by SQLite, because sentence_words has to refer to the same
    // number.
    int id = 1;
    for (const Row& r : rows) {
        const QByteArray jp = r.jp.toUtf8(), en = r.en.toUtf8();
        sqlite3_bind_int(sentence, 1, id);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the text, and -1 means it reads up to
        // the terminating zero.
        sqlite3_bind_text(sentence, 2, jp.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(sentence, 3, en.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(sentence, 4, r.length);
        ASSERT_EQ(sqlite3_step(sentence), SQLITE_DONE);
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so the
        // next row depends on this.
        sqlite3_reset(sentence);
        for (const QString& f : r.forms) {
            const QByteArray form = f.toUtf8();
            sqlite3_bind_int(word, 1, id);
            sqlite3_bind_text(word, 2, form.constData(), -1, SQLITE_TRANSIENT);
            ASSERT_EQ(sqlite3_step(word), SQLITE_DONE);
            sqlite3_reset(word);
        }
        ++id;
    }
    // The statements go before the connection, since sqlite3_close fails with SQLITE_BUSY while
    // any of them is still open.
    sqlite3_finalize(sentence);
    sqlite3_finalize(word);
    sqlite3_close(db);
}

class SentencesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("tatoeba.db")); }

    // Collects the distinct "jp|en" pairs seen in the given number of lookups. A set is compared
    // because the order of random draws means nothing. The first empty answer fails the test and
    // ends the loop, so a broken lookup is reported once and not hundreds of times.
    QSet<QString> draw(ExampleSentences& source, const QString& form, int times) {
        QSet<QString> seen;
        for (int i = 0; i < times; ++i) {
            const auto s = source.example_sentence(form);
            if (!s) {
                ADD_FAILURE() << "no sentence for " << form.toStdString();
                break;
            }
            seen.insert(s->jp + u'|' + s->en);
        }
        return seen;
    }
};

}  // namespace

TEST_F(SentencesTest, PicksAmongTheEightShortestMatches) {
    QList<Row> rows;
    // Twenty sentences with 猫, inserted longest first so the table order
    // does not hint at the answer.
    for (int len = 20; len >= 1; --len)
        rows.append({QStringLiteral("猫%1").arg(len), QStringLiteral("cat %1").arg(len), len, {QStringLiteral("猫")}});
    // Filed under two forms, so it has to turn up for 犬 and may turn up for 走る.
    rows.append(
        {QStringLiteral("犬が走る"), QStringLiteral("A dog runs."), 4, {QStringLiteral("犬"), QStringLiteral("走る")}});
    rows.append({QStringLiteral("犬だ"), QStringLiteral("It's a dog."), 2, {QStringLiteral("犬")}});
    rows.append({QStringLiteral("犬と犬"), QStringLiteral("Dog and dog."), 3, {QStringLiteral("犬")}});
    // The text holds 走った but the row is filed under 走る, so it is found by dictionary form and not
    // by searching the sentence.
    rows.append({QStringLiteral("走った"), QStringLiteral("Ran."), 3, {QStringLiteral("走る")}});
    make_db(path(), rows);
    ExampleSentences source(path());

    // Lengths 1 to 8 were inserted last, so a lookup that took the first eight rows of the table
    // would return 20 to 13 instead. With an even draw, the chance that 400 draws miss one of the
    // eight is about 8 × (7/8)^400, which is negligible.
    QSet<QString> shortest;
    for (int len = 1; len <= 8; ++len) shortest.insert(QStringLiteral("猫%1|cat %1").arg(len));
    // 400 draws from eight: every one of them turns up, nothing longer does.
    EXPECT_EQ(draw(source, QStringLiteral("猫"), 400), shortest);

    // With fewer than eight matches all of them are candidates, here three.
    EXPECT_EQ(draw(source, QStringLiteral("犬"), 300),
              (QSet<QString>{QStringLiteral("犬が走る|A dog runs."), QStringLiteral("犬だ|It's a dog."),
                             QStringLiteral("犬と犬|Dog and dog.")}));

    const auto one = source.example_sentence(QStringLiteral("走る"));
    ASSERT_TRUE(one);
    // Two sentences are filed under 走る and either may be drawn, so only the first character is
    // checked.
    EXPECT_TRUE(one->jp.startsWith(u'走') || one->jp.startsWith(u'犬')) << one->jp.toStdString();
}

TEST_F(SentencesTest, NothingForUnknownOrEmptyForms) {
    make_db(path(), {{QStringLiteral("猫だ"), QStringLiteral("It's a cat."), 2, {QStringLiteral("猫")}}});
    ExampleSentences source(path());
    EXPECT_EQ(source.example_sentence(QStringLiteral("象")), std::nullopt);
    EXPECT_EQ(source.example_sentence(QString()), std::nullopt);
    EXPECT_EQ(source.example_sentence(QStringLiteral("ねこ")), std::nullopt);  // exact text match only
    // A form that looks like SQL is just a form.
    EXPECT_EQ(source.example_sentence(QStringLiteral("' OR 1=1 --")), std::nullopt);
    const auto cat = source.example_sentence(QStringLiteral("猫"));
    ASSERT_TRUE(cat);
    EXPECT_EQ(cat->jp, QStringLiteral("猫だ"));
    EXPECT_EQ(cat->en, QStringLiteral("It's a cat."));
}

TEST_F(SentencesTest, MissingDatabaseStaysMissing) {
    // The file does not exist yet. The first lookup finds that out, and the answer must hold after
    // make_db has created it, for this thread and for a new one.
    ExampleSentences source(path());
    EXPECT_EQ(source.example_sentence(QStringLiteral("猫")), std::nullopt);
    make_db(path(), {{QStringLiteral("猫だ"), QStringLiteral("It's a cat."), 2, {QStringLiteral("猫")}}});
    EXPECT_EQ(source.example_sentence(QStringLiteral("猫")), std::nullopt);
    std::optional<ExampleSentence> other_thread;
    std::thread([&] { other_thread = source.example_sentence(QStringLiteral("猫")); }).join();
    EXPECT_EQ(other_thread, std::nullopt);
}

TEST_F(SentencesTest, EachThreadKeepsAConnectionOfItsOwn) {
    make_db(path(), {{QStringLiteral("猫だ"), QStringLiteral("It's a cat."), 2, {QStringLiteral("猫")}}});
    ExampleSentences source(path());
    std::atomic<int> found{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            // Failures are only counted here and judged after the join: 4 threads × 50 lookups
            // must give 200 hits.
            for (int i = 0; i < 50; ++i)
                if (source.example_sentence(QStringLiteral("猫"))) ++found;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(found.load(), 200);

    // This thread's open connection outlives the file's name ...
    ASSERT_TRUE(source.example_sentence(QStringLiteral("猫")));
    // Removing the name of an open file works on Linux, where the data stays readable through
    // handles already open.
    ASSERT_TRUE(QFile::remove(path()));
    ASSERT_TRUE(source.example_sentence(QStringLiteral("猫")));
    // ... a new thread looks for the file itself, finds it gone, and from then
    // on every thread answers none.
    std::optional<ExampleSentence> fresh_thread;
    std::thread([&] { fresh_thread = source.example_sentence(QStringLiteral("猫")); }).join();
    EXPECT_EQ(fresh_thread, std::nullopt);
    EXPECT_EQ(source.example_sentence(QStringLiteral("猫")), std::nullopt);
}

TEST_F(SentencesTest, BrokenDatabaseReportsAnErrorEveryTime) {
    {
        // The inner block closes the file, and so flushes it, before the lookup opens it.
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'x'));
    }
    ExampleSentences not_sqlite(path());
    EXPECT_THROW(not_sqlite.example_sentence(QStringLiteral("猫")), sorvane::Error);
    // The second call matters: an error must not be remembered as "no sentences", the way a
    // missing file is.
    EXPECT_THROW(not_sqlite.example_sentence(QStringLiteral("猫")), sorvane::Error);

    const QString folder = dir.filePath(QStringLiteral("folder.db"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ExampleSentences a_folder(folder);
    EXPECT_THROW(a_folder.example_sentence(QStringLiteral("猫")), sorvane::Error);
    EXPECT_THROW(a_folder.example_sentence(QStringLiteral("猫")), sorvane::Error);
}
