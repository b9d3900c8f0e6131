#include "language/jlpt.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <thread>
#include <vector>

#include "core/error.h"

using sorvane::language::JlptLevels;

namespace {

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class JlptTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file(const char* stem) const { return dir.filePath(QString::fromLatin1(stem) + ".csv"); }
};

std::optional<QString> level(const char* text) { return QString::fromUtf8(text); }

}  // namespace

TEST_F(JlptTest, EasiestLevelWinsAcrossFilesAndColumns) {
    // Column order is free and extra columns are ignored; CR LF and LF,
    // blank lines, quoting with commas, doubled quotes and line breaks.
    write(file("n5"),
          "\xEF\xBB\xBF"
          "expression,reading\r\n"
          "猫,ねこ\r\n"
          "\r\n"
          ",みず\r\n"
          "\" 空 \",そら\r\n");
    write(file("n4"),
          "meaning,reading,expression\n"
          "\"a dog, or \"\"hound\"\"\",いぬ,犬\n"
          "to go,いく\n"  // short row: no expression cell
          "x,はし,\n");
    write(file("n3"),
          "expression,reading,note\n"
          "猫,びょう,\n"
          "\"二\n行\",にぎょう,\"spans\nlines\"\n");
    write(file("n2"), "expression,reading\nはし,はし\n犬,けん\n");
    JlptLevels levels(dir.path());

    struct Case {
        const char* word;
        std::optional<QString> reading;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"猫", std::nullopt, level("N5")},    // n5 beats n3
        {"はし", std::nullopt, level("N4")},  // reading in n4 beats word in n2
        {"犬", std::nullopt, level("N4")},    // quoted meaning kept the columns in place
        {"いく", std::nullopt, level("N4")},
        {"けん", std::nullopt, level("N2")},
        {"二\n行", std::nullopt, level("N3")},
        {"みず", std::nullopt, level("N5")},       // empty expression, reading still listed
        {"知らない", level("ねこ"), level("N5")},  // unlisted word falls back to its reading
        {"知らない", level("びょう"), level("N3")},
        {"知らない", std::nullopt, std::nullopt},
        {"知らない", QString(), std::nullopt},
        {"", level("いぬ"), level("N4")},
        {"", std::nullopt, std::nullopt},       // empty cells are never keys
        {"ネコ", level("ネコ"), std::nullopt},  // no katakana/hiragana folding
        {"空", std::nullopt, std::nullopt},     // blanks are part of the key
        {" 空 ", std::nullopt, level("N5")},
        {"猫", level("いぬ"), level("N5")},  // the word wins over the reading
    };
    for (const Case& c : cases) {
        EXPECT_EQ(levels.get_level(QString::fromUtf8(c.word), c.reading), c.expected)
            << c.word << " / " << c.reading.value_or(QStringLiteral("(none)")).toStdString();
    }
    // Nothing but the listed texts: the header, the meaning and note cells and
    // empty cells add no key.
    EXPECT_EQ(levels.levels_by_word().size(), 13);
}

TEST_F(JlptTest, ByteOrderMarkDoesNotHideTheFirstColumn) {
    write(file("n1"),
          "\xEF\xBB\xBF"
          "expression,reading\n語彙,ごい\n");
    JlptLevels levels(dir.path());
    EXPECT_EQ(levels.get_level(QStringLiteral("語彙")), level("N1"));
    EXPECT_EQ(levels.get_level(QStringLiteral("ごい")), level("N1"));
}

TEST_F(JlptTest, MissingFolderOrFilesGiveNoLevels) {
    JlptLevels missing(dir.filePath(QStringLiteral("absent")));
    EXPECT_TRUE(missing.levels_by_word().isEmpty());
    EXPECT_EQ(missing.get_level(QStringLiteral("猫"), QStringLiteral("ねこ")), std::nullopt);

    write(file("n3"), "expression\n猫\n");  // no reading column, other files absent
    JlptLevels partial(dir.path());
    EXPECT_EQ(partial.get_level(QStringLiteral("猫")), level("N3"));
    EXPECT_EQ(partial.levels_by_word().size(), 1);
}

TEST_F(JlptTest, UnreadableListFailsAndTheNextCallBuildsAgain) {
    write(file("n5"), "expression,reading\n猫,ねこ\n");
    write(file("n4"), "expression,reading\n\xFF\xFE,x\n");
    JlptLevels levels(dir.path());
    EXPECT_THROW(levels.get_level(QStringLiteral("猫")), sorvane::Error);

    write(file("n4"), "expression,reading\n犬,いぬ\n");
    EXPECT_EQ(levels.get_level(QStringLiteral("猫")), level("N5"));
    EXPECT_EQ(levels.get_level(QStringLiteral("いぬ")), level("N4"));
}

TEST_F(JlptTest, ConcurrentFirstCallsSeeTheWholeMap) {
    QByteArray rows = "expression,reading\n";
    for (int i = 0; i < 2000; ++i) rows += "w" + QByteArray::number(i) + ",r" + QByteArray::number(i) + "\n";
    write(file("n2"), rows);
    JlptLevels levels(dir.path());
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            if (levels.levels_by_word().size() != 4000) ++wrong;
            if (levels.get_level(QStringLiteral("w1999")) != level("N2")) ++wrong;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}
