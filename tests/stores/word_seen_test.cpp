#include "core/paths.h"
#include "core/time_util.h"
#include "stores/sqlite_db.h"
#include "stores/sqlite_schema.h"
#include "stores/word_seen.h"
#include "stores/words.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace sorvane;
using namespace sorvane::stores;
using namespace sorvane::stores::word_seen;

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
