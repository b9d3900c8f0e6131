#include "language/pitch_accent.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/error.h"

using namespace sorvane::language;

namespace {

void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

QStringList mora(std::initializer_list<const char*> parts) {
    QStringList out;
    for (const char* p : parts) out.append(QString::fromUtf8(p));
    return out;
}

QString u8(const char* text) { return QString::fromUtf8(text); }

// The warnings logged while it lives.
class WarningCapture {
public:
    WarningCapture() {
        seen().clear();
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg) seen().append(text);
        });
    }
    ~WarningCapture() { qInstallMessageHandler(previous_); }
    QStringList all() const { return seen(); }

private:
    static QStringList& seen() {
        static QStringList list;
        return list;
    }
    QtMessageHandler previous_;
};

}  // namespace

TEST(PitchAccent, MoraLevels) {
    constexpr bool H = true, L = false;
    struct Case {
        int n_mora;
        int pattern;
        QList<bool> levels;
    };
    const Case cases[] = {
        {1, 0, {H}},       {3, 0, {L, H, H}}, {1, 1, {H}},        {3, 1, {H, L, L}}, {4, 2, {L, H, L, L}},
        {3, 3, {L, H, H}}, {2, 5, {L, H}},    {3, -1, {L, L, L}}, {0, 0, {}},        {-2, 1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(detail::mora_levels(c.n_mora, c.pattern), c.levels) << c.n_mora << "/" << c.pattern;
}

TEST(PitchAccent, SplitMora) {
    struct Case {
        const char* reading;
        QStringList mora;
    };
    const Case cases[] = {
        {"", {}},
        {"きゃく", mora({"きゃ", "く"})},
        {"ちゅうしゃ", mora({"ちゅ", "う", "しゃ"})},
        {"きっぷ", mora({"き", "っ", "ぷ"})},
        {"コーヒー", mora({"コ", "ー", "ヒ", "ー"})},
        {"ファイル", mora({"ファ", "イ", "ル"})},
        {"ゃあ", mora({"ゃ", "あ"})},  // a small kana at the start stands alone
        {"くゎ", mora({"く", "ゎ"})},
        {"ヶげつ", mora({"ヶ", "げ", "つ"})},
        {"𠮟ゃ", mora({"𠮟ゃ"})},  // cut by code point, not UTF-16 unit
    };
    for (const Case& c : cases) EXPECT_EQ(split_mora(u8(c.reading)), c.mora) << c.reading;
}

TEST(PitchAccent, DescribePattern) {
    struct Case {
        int pattern;
        int n_mora;
        const char16_t* text;
    };
    const Case cases[] = {
        {0, 3, u"Heiban — starts low, rises, and stays high (no drop)."},
        {1, 1, u"Atamadaka — starts high, drops immediately after the first mora."},
        {3, 3, u"Odaka — stays high through the whole word, drops right after (mora 3)."},
        {2, 4, u"Nakadaka — rises, then drops after mora 2."},
        {5, 3, u"Nakadaka — rises, then drops after mora 5."},
        {-1, 0, u"Nakadaka — rises, then drops after mora -1."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe_pattern(c.pattern, c.n_mora), QString::fromUtf16(c.text)) << c.pattern;
}

class PitchTableTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("accents.txt")); }
};

TEST_F(PitchTableTest, ReadsTheListLeniently) {
    write(path(),
          "\xEF\xBB\xBF"
          "友達\tともだち\t0\r\n"  // a mark before the first entry is dropped
          "橋\tはし\t2\r\n"
          "橋\tはし\t0\r\n"  // first line of a pair wins
          "箸\tはし\tx\n"    // unparsable: skipped, a later line counts
          "箸\tはし\t1\n"
          "\n"
          "雨\tあめ\t1,0\n"       // only the first pattern is used
          "飴\tあめ\t 0\r"        // blank before the number, CR alone
          "端\tはし\t\n"          // empty patterns field: skipped
          "花\tはな\t2\textra\n"  // four fields: skipped
          "鼻\tはな\n"            // two fields: skipped
          "かな\tかな\t1\n"
          "大\tだい\t40000\n"  // numbers past 16 bits keep their value
          "大\tだい\t1\n"
          "小\tしょう\t2\n"
          "小\tしょう\t-40000\n"
          "負\tふ\t-32768\n"
          "学生\tがくせい\t0");  // no line end at the end
    PitchTable table(path());
    struct Case {
        const char* word;
        const char* reading;
        std::optional<int> pattern;
    };
    const Case cases[] = {
        {"友達", "ともだち", 0},
        {"橋", "はし", 2},
        {"箸", "はし", 1},
        {"雨", "あめ", 1},
        {"飴", "あめ", 0},
        {"端", "はし", std::nullopt},
        {"花", "はな", std::nullopt},
        {"鼻", "はな", std::nullopt},
        {"学生", "がくせい", 0},
        {"かな", "かな", 1},
        {"大", "だい", 40000},
        {"小", "しょう", 2},
        {"負", "ふ", -32768},
        // No entry of its own: a word with kanji never takes a kana-only
        // entry's pattern, which may be a homophone's (貝 for 買う read かい).
        {"仮名", "かな", std::nullopt},
        {"カナ", "かな", 1},  // a word in kana does
        {"カナ", "カナ", std::nullopt},  // katakana does not match hiragana
        {"友達", "トモダチ", std::nullopt},
        {"", "", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(table.get_pattern(u8(c.word), u8(c.reading)), c.pattern) << c.word << " " << c.reading;
}

TEST_F(PitchTableTest, MissingListStaysEmptyUntilRestart) {
    PitchTable table(path());
    EXPECT_EQ(table.get_pattern(u8("友達"), u8("ともだち")), std::nullopt);
    write(path(), "友達\tともだち\t0\n");
    EXPECT_EQ(table.get_pattern(u8("友達"), u8("ともだち")), std::nullopt);
    EXPECT_EQ(table.get_pitch_display(u8("友達"), u8("ともだち")), std::nullopt);
}

// Pitch is optional on a card: a bad byte costs its line only, a list that
// cannot be read counts as missing, and either is said once.
TEST_F(PitchTableTest, BadLinesAndUnreadableListsAreLeftOutAndSaidOnce) {
    const struct {
        const char* name;
        QByteArray list;  // empty: a folder stands where the list should be
        std::optional<int> friend_pattern;
        std::optional<int> bridge_pattern;
    } cases[] = {
        {"a bad line", "友達\tともだち\t0\n\xC3(\tx\t1\r\n橋\tはし\t2", 0, 2},
        {"a cut-off sequence at the end", "友達\tともだち\t0\r\n橋\tはし\t2\n\xE6\xA9", 0, 2},
        {"UTF-16", QByteArray("\xFF\xFE") + QByteArray::fromRawData(reinterpret_cast<const char*>(u"橋\tはし\t2\n"), 12),
         std::nullopt, std::nullopt},
        {"a folder", "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString list = folder.filePath(QStringLiteral("accents.txt"));
        if (c.list.isEmpty())
            ASSERT_TRUE(QDir().mkpath(list));
        else
            write(list, c.list);
        PitchTable table(list);
        const WarningCapture warnings;
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(table.get_pattern(u8("友達"), u8("ともだち")), c.friend_pattern);
            EXPECT_EQ(table.get_pattern(u8("橋"), u8("はし")), c.bridge_pattern);
        }
        ASSERT_EQ(warnings.all().size(), 1);
        EXPECT_TRUE(warnings.all()[0].contains(list)) << warnings.all()[0].toStdString();
    }
}

TEST_F(PitchTableTest, DisplayRecord) {
    write(path(), "心\tこころ\t3\n頭\tあたま\t0\n空\t\t1\n");
    PitchTable table(path());

    const auto odaka = table.get_pitch_display(u8("心"), u8("こころ"));
    ASSERT_TRUE(odaka);
    EXPECT_EQ(odaka->mora, mora({"こ", "こ", "ろ"}));
    EXPECT_EQ(odaka->levels, (QList<bool>{false, true, true}));
    EXPECT_EQ(odaka->pattern, 3);
    EXPECT_TRUE(odaka->odaka);

    const auto heiban = table.get_pitch_display(u8("頭"), u8("あたま"));
    ASSERT_TRUE(heiban);
    EXPECT_EQ(heiban->levels, (QList<bool>{false, true, true}));
    EXPECT_FALSE(heiban->odaka);

    EXPECT_EQ(table.get_pitch_display(u8("猫"), u8("ねこ")), std::nullopt);
    // A pattern listed for an empty reading still has no mora to show.
    EXPECT_EQ(table.get_pattern(u8("空"), u8("")), 1);
    EXPECT_EQ(table.get_pitch_display(u8("空"), u8("")), std::nullopt);

    EXPECT_EQ(to_json(*odaka).dump(),
              R"({"mora":["こ","こ","ろ"],"levels":[false,true,true],"pattern":3,"odaka":true})");
}
