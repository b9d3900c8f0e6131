#include "core/paths.h"
#include "core/time_util.h"
#include "stores/history.h"
#include "stores/sqlite_db.h"
#include "stores/sqlite_schema.h"
#include "stores/text_log_table.h"

#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <utility>

using namespace sorvane;
using namespace sorvane::stores;
using namespace sorvane::stores::history;

namespace {

std::vector<qint64> ids(const std::vector<HistoryEntry>& rows) {
    std::vector<qint64> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
}

// Many rows in one transaction, quicker than one operation per row.
void insert_rows(int n) {
    count_total();  // file and table
    Connection conn = Connection::open(core::history_db_path());
    run_operation(std::move(conn), [&](Connection& c) {
        Statement st = c.prepare(
            QStringLiteral("INSERT INTO history (timestamp, source_text, translation) VALUES (?, ?, ?)"));
        for (int i = 0; i < n; ++i) {
            st.reset();
            st.bind_all(core::utc_now_iso(), QStringLiteral("文%1").arg(i), QStringLiteral("sentence %1").arg(i));
            st.run();
        }
    });
}

// Runs a test body under a fixed local zone, restoring the old one after.
class FixedZone {
public:
    explicit FixedZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        had_ = std::getenv("TZ") != nullptr;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~FixedZone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

}  // namespace

TEST(History, StoresPairsUnchangedNewestFirstById) {
    add_entry(QStringLiteral("猫が好きです。"), QStringLiteral("I like cats."));
    add_entry(QString(), QString());
    add_entry(QStringLiteral("猫が好きです。"), QStringLiteral("I like cats."));
    {
        // A clock set back: the newest row carries the oldest time.
        Connection conn = Connection::open(core::history_db_path());
        conn.execute(QStringLiteral("UPDATE history SET timestamp = ? WHERE id = 3"),
                     QStringLiteral("2000-01-01T00:00:00+00:00"));
        conn.commit();
    }
    const auto rows = recent();
    ASSERT_EQ(ids(rows), (std::vector<qint64>{3, 2, 1}));
    EXPECT_EQ(rows[2].source_text, QStringLiteral("猫が好きです。"));
    EXPECT_EQ(rows[2].translation, QStringLiteral("I like cats."));
    EXPECT_TRUE(rows[1].source_text.isEmpty());
    EXPECT_TRUE(rows[1].translation.isEmpty());
    EXPECT_EQ(rows[0].timestamp, QStringLiteral("2000-01-01T00:00:00+00:00"));
    EXPECT_EQ(rows[2].timestamp.size(), 25);
    EXPECT_TRUE(rows[2].timestamp.endsWith(QStringLiteral("+00:00")));
    EXPECT_EQ(count_total(), 3);
}

TEST(History, ListingLimits) {
    insert_rows(501);
    EXPECT_EQ(recent().size(), 200u);
    EXPECT_EQ(search(QString()).size(), 500u);
    EXPECT_EQ(recent(-1).size(), 501u);
    EXPECT_EQ(search(QString(), -1).size(), 501u);
    EXPECT_EQ(ids(recent(3)), (std::vector<qint64>{501, 500, 499}));
    EXPECT_EQ(ids(search(QString(), 3)), ids(recent(3)));
    EXPECT_TRUE(recent(0).empty());
}

TEST(History, SearchMatchesEitherColumnWithLikeRules) {
    add_entry(QStringLiteral("東京へ行く"), QStringLiteral("Going to Tokyo"));    // 1
    add_entry(QStringLiteral("100%の力"), QStringLiteral("Full power"));          // 2
    add_entry(QStringLiteral("100円"), QStringLiteral("A hundred yen"));          // 3
    add_entry(QStringLiteral("カフェ"), QStringLiteral("Café"));                   // 4
    add_entry(QStringLiteral("間"), QStringLiteral(" leading blank"));            // 5
    struct Case {
        const char* query;
        std::vector<qint64> expected;
    };
    const Case cases[] = {
        {"tokyo", {1}},          // English in lower case finds the capitalised word
        {"東京", {1}},           // Japanese in the source column
        {"100%", {3, 2}},        // "%" is a wildcard, so more than the literal text
        {"1_0", {3, 2}},         // so is "_"
        {"CAFÉ", {}},            // no case folding beyond ASCII
        {" leading", {5}},       // blanks are not trimmed
        {"blank ", {}},
        {"nothing like it", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ids(search(QString::fromUtf8(c.query))), c.expected) << c.query;

    // SQLite takes LIKE patterns up to 50,000 bytes; a longer search finds
    // nothing instead of failing.
    add_entry(QString(49998, u'a'), QStringLiteral("long"));  // 6
    EXPECT_EQ(ids(search(QString(49998, u'a'))), (std::vector<qint64>{6}));
    EXPECT_EQ(ids(search(QString(49999, u'a'))), (std::vector<qint64>{}));
    EXPECT_EQ(ids(search(QString(60000, u'猫'))), (std::vector<qint64>{}));
}

// The trigram index narrows a search only; LIKE decides. So the answer must
// be the scan's, row for row and in order, whatever the query: wildcards,
// runs too short for trigrams, case folding the index does and LIKE does not
// (the Kelvin sign, É), characters outside the BMP, quotes, and NUL, which is
// looked for as literal text.
TEST(History, SearchGivesTheScansAnswerWithTheIndex) {
    const QString nul(QChar(u'\0'));
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("東京へ行く"), QStringLiteral("Going to Tokyo")},          // 1
        {QStringLiteral("100%の力"), QStringLiteral("Full power")},                // 2
        {QStringLiteral("100円"), QStringLiteral("A hundred yen")},                // 3
        {QStringLiteral("カフェ"), QStringLiteral("Café")},                         // 4
        {QStringLiteral("under_score"), QStringLiteral("50% off")},                // 5
        {QStringLiteral("Kelvin \u212A"), QStringLiteral("temperature")},          // 6
        {QStringLiteral("𠮷野家"), QStringLiteral("Yoshinoya 𠮷")},                // 7
        {QStringLiteral("a") + nul + QStringLiteral("b"), QStringLiteral("nul")},  // 8
        {QStringLiteral("ABCabc"), QStringLiteral("\"quoted\" text")},             // 9
        {QStringLiteral("東京都庁"), QStringLiteral("Tokyo Metropolitan")},        // 10
    };
    for (const auto& [source, translation] : rows) {
        if (!source.contains(nul)) {
            add_entry(source, translation);
            continue;
        }
        // Stored texts hold no NUL now; a file written otherwise still may.
        Connection conn = Connection::open(core::history_db_path());
        conn.execute(QStringLiteral("INSERT INTO history (timestamp, source_text, translation) VALUES (?, ?, ?)"),
                     core::utc_now_iso(), source, translation);
        conn.commit();
    }

    const QString queries[] = {
        QString(), QStringLiteral("t"), QStringLiteral("to"), QStringLiteral("tok"), QStringLiteral("TOKYO"),
        QStringLiteral("東京"), QStringLiteral("東京都"), QStringLiteral("京都庁"), QStringLiteral("100%"),
        QStringLiteral("100%の"), QStringLiteral("1_0"), QStringLiteral("%"), QStringLiteral("_"),
        QStringLiteral("%%"), QStringLiteral("__"), QStringLiteral("_ow"), QStringLiteral("p_wer"),
        QStringLiteral("po%er"), QStringLiteral("Full%power"), QStringLiteral("der_sc"), QStringLiteral("50%"),
        QStringLiteral("Café"), QStringLiteral("CAFÉ"), QStringLiteral("kelvin k"), QStringLiteral("in \u212A"),
        QStringLiteral("𠮷野"), QStringLiteral("𠮷野家"), QStringLiteral("\"quoted\""), QStringLiteral("ted\" t"),
        QStringLiteral("cab"), QStringLiteral("abcABC"), QStringLiteral("nothing like it"), nul,
        QStringLiteral("a") + nul + QStringLiteral("b"), QStringLiteral("A") + nul + QStringLiteral("B"),
        QStringLiteral("a") + nul + QStringLiteral("c"), QStringLiteral("%") + nul,
    };
    for (const QString& q : queries) {
        for (const int limit : {500, 2}) {
            const auto scan = detail::text_log_search<HistoryEntry>(Connection::open(core::history_db_path()),
                                                                    QStringLiteral("history"), q, limit);
            EXPECT_EQ(ids(search(q, limit)), ids(scan)) << q.toStdString() << " limit " << limit;
        }
    }
    // NUL is a character like any other, not the end of the query.
    EXPECT_EQ(ids(search(nul)), (std::vector<qint64>{8}));
    EXPECT_EQ(ids(search(QStringLiteral("A") + nul + QStringLiteral("B"))), (std::vector<qint64>{8}));
    EXPECT_EQ(ids(search(QStringLiteral("a") + nul + QStringLiteral("c"))), (std::vector<qint64>{}));
    EXPECT_EQ(ids(search(QStringLiteral("%") + nul)), (std::vector<qint64>{}));
}

// Which queries the index can narrow, and the trigrams it is asked for.
TEST(History, TrigramPrefilterTakesTheTrigramsOfTheLiteralRuns) {
    const QString nul(QChar(u'\0'));
    const std::pair<QString, std::optional<QString>> cases[] = {
        {QString(), std::nullopt},
        {QStringLiteral("ab"), std::nullopt},
        {QStringLiteral("abc"), QStringLiteral("\"abc\"")},
        {QStringLiteral("abcd"), QStringLiteral("\"abc\" AND \"bcd\"")},
        {QStringLiteral("𠮷野"), std::nullopt},  // three UTF-16 units, two characters
        {QStringLiteral("𠮷野家"), QStringLiteral("\"𠮷野家\"")},
        {QStringLiteral("ab%cd_ef"), std::nullopt},
        {QStringLiteral("a%bcd_efgh"), QStringLiteral("\"bcd\" AND \"efg\" AND \"fgh\"")},
        {QStringLiteral("a\"b\""), QStringLiteral("\"a\"\"b\" AND \"\"\"b\"\"\"")},
        {QStringLiteral("aaaaaa"), QStringLiteral("\"aaa\"")},
        {QStringLiteral("abc") + nul, std::nullopt},
        {QStringLiteral("abcdefghijklmnopqrstuvwxyz"),  // 16 of its trigrams
         QStringLiteral("\"abc\" AND \"bcd\" AND \"cde\" AND \"def\" AND \"efg\" AND \"fgh\" AND \"ghi\" AND \"hij\" AND "
                        "\"ijk\" AND \"jkl\" AND \"klm\" AND \"lmn\" AND \"mno\" AND \"nop\" AND \"opq\" AND \"pqr\"")},
    };
    for (const auto& [query, expected] : cases) EXPECT_EQ(trigram_prefilter(query), expected) << query.toStdString();
}

// A file from before the index gets it on first use, over the rows it holds.
TEST(History, OlderFileGetsTheIndexOverItsRows) {
    {
        Connection conn = open_store_file(core::history_db_path());
        conn.execute(QStringLiteral("CREATE TABLE history (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                    "timestamp TEXT NOT NULL, source_text TEXT NOT NULL, translation TEXT NOT NULL)"));
        conn.execute(QStringLiteral("PRAGMA user_version = 1"));
        for (int i = 0; i < 3; ++i)
            conn.execute(QStringLiteral("INSERT INTO history (timestamp, source_text, translation) VALUES (?, ?, ?)"),
                         core::utc_now_iso(), QStringLiteral("東京%1").arg(i), QStringLiteral("Tokyo"));
        conn.commit();
    }
    EXPECT_EQ(ids(search(QStringLiteral("tokyo"))), (std::vector<qint64>{3, 2, 1}));
    add_entry(QStringLiteral("大阪"), QStringLiteral("Osaka"));
    Connection conn = Connection::open(core::history_db_path());
    EXPECT_EQ(schema_version(conn), 3);
    EXPECT_EQ(conn.query_int64(QStringLiteral("SELECT count(*) FROM history_fts WHERE history_fts MATCH ?"),
                               *trigram_prefilter(QStringLiteral("tokyo"))),
              3);
    EXPECT_EQ(conn.query_int64(QStringLiteral("SELECT count(*) FROM history_fts WHERE history_fts MATCH ?"),
                               *trigram_prefilter(QStringLiteral("osaka"))),
              1);
}

TEST(History, ClearKeepsIdsGrowing) {
    add_entry(QStringLiteral("一"), QStringLiteral("one"));
    add_entry(QStringLiteral("二"), QStringLiteral("two"));
    clear();
    EXPECT_EQ(count_total(), 0);
    add_entry(QStringLiteral("三"), QStringLiteral("three"));
    EXPECT_EQ(ids(recent()), (std::vector<qint64>{3}));
}

TEST(HistoryFormat, RendersInLocalTime) {
    FixedZone zone("Etc/GMT-2");  // two hours east of UTC
    const QDateTime now(QDate(2025, 8, 29), QTime(12, 0), Qt::LocalTime);
    struct Case {
        const char* stored;
        const char* cell;
        const char* full;
    };
    const Case cases[] = {
        {"2025-08-28T23:30:00+00:00", "01:30", "Aug 29 2025 01:30"},     // moves to today locally
        {"2025-08-28T20:00:00+00:00", "Aug 28 2025", "Aug 28 2025 22:00"},
        {"2025-08-29T23:30:00", "23:30", "Aug 29 2025 23:30"},           // no offset: local clock time kept
        {"2025-08-05", "Aug 05 2025", "Aug 05 2025 00:00"},              // date alone: midnight
        {"2025-08-29T08:15:42.123456Z", "10:15", "Aug 29 2025 10:15"},   // "Z" and a fraction
        {"2025-12-31T10:00:00+00:00", "Dec 31 2025", "Dec 31 2025 12:00"},  // later than today
        {"2024-01-09T00:00:00+00:00", "Jan 09 2024", "Jan 09 2024 02:00"},
        {"", "", ""},
        {"yesterday", "yesterday", "yesterday"},
        {"2025-13-01T00:00:00", "2025-13-01T00:00:00", "2025-13-01T00:00:00"},
    };
    for (const Case& c : cases) {
        const QString stored = QString::fromUtf8(c.stored);
        EXPECT_EQ(format_timestamp(stored, now), QString::fromUtf8(c.cell)) << c.stored;
        EXPECT_EQ(format_timestamp_full(stored), QString::fromUtf8(c.full)) << c.stored;
    }
}

TEST(HistoryFormat, EnglishMonthsWhateverTheLocale) {
    const QLocale old;
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    FixedZone zone("UTC");
    const QDateTime now(QDate(2030, 1, 1), QTime(12, 0), Qt::LocalTime);
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int m = 1; m <= 12; ++m) {
        const QString stored = QStringLiteral("2025-%1-15T09:05:00+00:00").arg(m, 2, 10, QLatin1Char('0'));
        EXPECT_EQ(format_timestamp(stored, now), QStringLiteral("%1 15 2025").arg(QLatin1String(months[m - 1])));
    }
    QLocale::setDefault(old);
}

TEST(HistoryFormat, JustStoredShowsAsTimeOfDay) {
    // Stored with the time of the call; shown at that moment (a clock of our
    // own, so local midnight passing mid-test changes nothing) as its time of day.
    QDateTime before = QDateTime::currentDateTimeUtc();
    before.setTime(QTime(before.time().hour(), before.time().minute(), before.time().second()));
    add_entry(QStringLiteral("今"), QStringLiteral("now"));
    const QString stored = recent().front().timestamp;
    const QDateTime at = QDateTime::fromString(stored, Qt::ISODate);
    ASSERT_TRUE(at.isValid()) << stored.toStdString();
    EXPECT_GE(before.secsTo(at), 0);
    EXPECT_LE(before.secsTo(at), 5);
    const QDateTime local = at.toLocalTime();
    EXPECT_EQ(format_timestamp(stored, local), local.toString(QStringLiteral("HH:mm")));
}
