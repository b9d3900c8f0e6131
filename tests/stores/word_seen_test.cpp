#include "core/errorlog.h"
#include "core/paths.h"
#include "core/time_util.h"
#include "stores/sqlite_db.h"
#include "stores/sqlite_schema.h"
#include "stores/word_seen.h"
#include "stores/words.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <optional>
#include <gtest/gtest.h>

using namespace sorvane;
using namespace sorvane::stores;
using namespace sorvane::stores::word_seen;

TEST(WordSeen, CountByWordAndReadingUsesAnIndex) {
    // Cards count by (word, reading): that count must not read the whole log.
    EXPECT_EQ(seen_count(QStringLiteral("見る"), QStringLiteral("みる")), 0);
    Connection conn = Connection::open(word_seen_db_path());
    Statement plan = conn.prepare(
        QStringLiteral("EXPLAIN QUERY PLAN SELECT COUNT(*) FROM word_seen WHERE word = 'a' AND reading = 'b'"));
    ASSERT_TRUE(plan.step());
    EXPECT_TRUE(plan.text(3).contains(QStringLiteral("USING COVERING INDEX"))) << plan.text(3).toStdString();
}

TEST(WordSeen, CountsEachWordAndReadingApart) {
    const QString word = QStringLiteral("見る");
    log_seen(word, QStringLiteral("みる"));
    EXPECT_EQ(seen_count(word, QStringLiteral("みる")), 1);  // the card that logged it shows 1
    log_seen(word, QStringLiteral("みる"));
    log_seen(word, QStringLiteral("みる"));
    log_seen(word, QStringLiteral("ミル"));
    log_seen(word, QString());
    log_seen(QStringLiteral("観る"), QStringLiteral("みる"));

    struct Case {
        const char* word;
        const char* reading;
        qint64 count;
    };
    const Case cases[] = {
        {"見る", "みる", 3}, {"見る", "ミル", 1},   // katakana reading counts apart
        {"見る", "", 1},                            // an empty reading is a value of its own
        {"観る", "みる", 1}, {"見る", "みる ", 0},  // exact match only
        {"見", "みる", 0},   {"聞く", "きく", 0},   // never logged
    };
    for (const Case& c : cases) {
        EXPECT_EQ(seen_count(QString::fromUtf8(c.word), QString::fromUtf8(c.reading)), c.count)
            << c.word << " / " << c.reading;
    }
    EXPECT_EQ(seen_total(), 6);  // showings, not distinct words
}

TEST(WordSeen, SavedWordsComeAndGoWithoutChangingTheLog) {
    const QString word = QStringLiteral("猫");
    const QString reading = QStringLiteral("ねこ");
    log_seen(word, reading);
    log_seen(word, reading);
    words::add_entry(word, reading, QStringLiteral("cat"), QStringLiteral("noun"), QStringLiteral("猫がいる。"));
    words::delete_entry(words::recent().front().id);
    words::add_entry(word, reading, QStringLiteral("cat"), QStringLiteral("noun"), QStringLiteral("猫がいる。"));
    words::clear();
    EXPECT_EQ(seen_count(word, reading), 2);
    EXPECT_EQ(seen_total(), 2);
}

TEST(WordSeen, LogFileRemovedWhileRunningIsMadeAgain) {
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch);
        log_seen(QStringLiteral("猫"), QStringLiteral("ねこ"));
        ASSERT_TRUE(QFile::remove(word_seen_db_path()));
        std::optional<SeenBatch> open;
        if (batch) open.emplace();
        log_seen(QStringLiteral("猫"), QStringLiteral("ねこ"));
        EXPECT_TRUE(QFile::exists(word_seen_db_path()));
        EXPECT_EQ(seen_count(QStringLiteral("猫"), QStringLiteral("ねこ")), 1);
    }
}

// A long text logs the same word card after card: each card's count includes
// itself, and a write that fails keeps no row of its own while every row
// logged before it stays, however the failure ends (only the statement, the
// statement after its row went in, or the whole transaction).
TEST(WordSeen, CountsThroughABatchAndAFailedWrite) {
    struct Case {
        const char* name;
        const char* trigger;
        bool batch;
    };
    const Case cases[] = {
        {"abort", "BEFORE INSERT ON word_seen WHEN NEW.word = 'bad' BEGIN SELECT RAISE(ABORT, 'no'); END", true},
        {"fail after row", "AFTER INSERT ON word_seen WHEN NEW.word = 'bad' BEGIN SELECT RAISE(FAIL, 'no'); END", true},
        {"rollback", "BEFORE INSERT ON word_seen WHEN NEW.word = 'bad' BEGIN SELECT RAISE(ROLLBACK, 'no'); END", true},
        {"fail alone", "AFTER INSERT ON word_seen WHEN NEW.word = 'bad' BEGIN SELECT RAISE(FAIL, 'no'); END", false},
    };
    const QString word = QStringLiteral("日本");
    const QString reading = QStringLiteral("にほん");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(word_seen_db_path());
        prepare();
        {
            Connection raw = Connection::open(word_seen_db_path());
            raw.execute(QStringLiteral("CREATE TRIGGER refuse ") + QString::fromLatin1(c.trigger));
        }
        std::optional<SeenBatch> batch;
        if (c.batch) batch.emplace();
        for (qint64 n = 1; n <= 3; ++n) {
            log_seen(word, reading);
            EXPECT_EQ(seen_count(word, reading), n);
        }
        EXPECT_THROW(log_seen(QStringLiteral("bad"), QStringLiteral("ばっど")), SqliteError);
        EXPECT_EQ(seen_count(QStringLiteral("bad"), QStringLiteral("ばっど")), 0);
        EXPECT_EQ(seen_count(word, reading), 3);
        log_seen(word, reading);
        EXPECT_EQ(seen_count(word, reading), 4);
        if (batch) batch->commit();
        // What another connection sees once the batch is committed.
        Connection raw = Connection::open(word_seen_db_path());
        EXPECT_EQ(raw.query_int64(QStringLiteral("SELECT COUNT(*) FROM word_seen WHERE word = ?"), word), 4);
        EXPECT_EQ(raw.query_int64(QStringLiteral("SELECT COUNT(*) FROM word_seen")), 4);
    }
}

TEST(WordSeen, BatchCommitsOnceAtTheOutermostEnd) {
    const QString word = QStringLiteral("犬");
    const QString reading = QStringLiteral("いぬ");
    auto stored = [&] {
        Connection raw = Connection::open(word_seen_db_path());
        return raw.query_int64(QStringLiteral("SELECT COUNT(*) FROM word_seen")).value_or(-1);
    };
    prepare();
    {
        SeenBatch outer;
        {
            SeenBatch inner;
            log_seen(word, reading);
        }
        log_seen(word, reading);
        EXPECT_EQ(stored(), 0);  // nothing committed while the batch is open
        EXPECT_EQ(seen_total(), 2);
    }
    EXPECT_EQ(stored(), 2);
    log_seen(word, reading);  // outside a batch: committed at once
    EXPECT_EQ(stored(), 3);
}

namespace {

qsizetype error_log_mentions(const QString& text) {
    QFile log(core::error_log_path());
    if (!log.open(QIODevice::ReadOnly)) return 0;
    return QString::fromUtf8(log.readAll()).count(text);
}

}  // namespace

// A log file that cannot be used counts as empty: nothing throws, the error
// is told once, however often cards ask, and the file is left as it is until
// another takes its place. Also when this thread had the file open before.
TEST(WordSeen, UnusableLogCountsAsEmptyUntilReplaced) {
    const QString word = QStringLiteral("猫");
    const QString reading = QStringLiteral("ねこ");
    const struct {
        const char* name;
        bool open_before;
        std::function<void(const QString&)> spoil;
        std::function<void(const QString&)> replace;
    } cases[] = {
        {"garbage", false,
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(8192, 'x'));
         },
         [](const QString& path) { QFile::remove(path); }},
        {"garbage over an open file", true,
         [](const QString& path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(QByteArray(8192, 'x'));
         },
         [](const QString& path) { QFile::remove(path); }},
        {"folder at the path", false, [](const QString& path) { QDir().mkpath(path); },
         [](const QString& path) { QDir(path).removeRecursively(); }},
    };
    const QString path = word_seen_db_path();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(core::error_log_path());
        QDir().mkpath(core::app_dir());
        if (c.open_before) {
            log_seen(word, reading);
            EXPECT_EQ(seen_count(word, reading), 1);
        }
        c.spoil(path);
        const auto stamp = file_stamp(path);
        prepare();
        {
            SeenBatch batch;
            for (int i = 0; i < 5; ++i) {
                EXPECT_NO_THROW(log_seen(word, reading));
                EXPECT_EQ(seen_count(word, reading), 0);
                EXPECT_EQ(sightings(word, reading), 0);
            }
        }
        EXPECT_EQ(seen_total(), 0);
        EXPECT_EQ(seen_since(QStringLiteral("2000-01-01T00:00:00+00:00")), 0);
        EXPECT_EQ(error_log_mentions(QStringLiteral("The word-seen log")), 1);
        EXPECT_EQ(file_stamp(path), stamp);  // left alone

        c.replace(path);
        log_seen(word, reading);
        EXPECT_EQ(seen_count(word, reading), 1);
        EXPECT_EQ(error_log_mentions(QStringLiteral("The word-seen log")), 1);
        QFile::remove(path);
    }
}

// Cards once logged a word met inflected by the reading of what the text had
// (行く as いっ); a saved word, keyed by its dictionary reading, counts those
// too, and only those of its own reading.
TEST(WordSeen, SightingsGatherTheInflectedReadingsOfTheWord) {
    const char* logged[][2] = {
        {"行く", "いく"}, {"行く", "いっ"}, {"行く", "いか"}, {"行く", "いき"}, {"行く", "ゆく"}, {"行く", "ゆか"},
        {"食べる", "たべ"}, {"食べる", "たべる"}, {"食べる", "たびる"},
        {"美しい", "うつくしかっ"}, {"美しい", "うつくしく"},
        {"来る", "き"}, {"来る", "こ"}, {"来る", "くる"},
        {"学校", "がっこう"}, {"学校", "がっこ"},
        {"ある", "あっ"}, {"ある", "ある"},
    };
    for (const auto& [word, reading] : logged) log_seen(QString::fromUtf8(word), QString::fromUtf8(reading));
    const struct {
        const char* word;
        const char* reading;
        qint64 count;
    } cases[] = {
        {"行く", "いく", 4}, {"行く", "ゆく", 2}, {"食べる", "たべる", 2}, {"美しい", "うつくしい", 2},
        {"来る", "くる", 3}, {"学校", "がっこう", 1}, {"ある", "ある", 2}, {"見る", "みる", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sightings(QString::fromUtf8(c.word), QString::fromUtf8(c.reading)), c.count) << c.word << c.reading;
    EXPECT_EQ(seen_count(QStringLiteral("行く"), QStringLiteral("いく")), 1);  // the exact count stays exact
}
