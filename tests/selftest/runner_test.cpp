/*
 * Feeds small lists of checks to run_checks and compares the text it writes, its return code and
 * the records in st::results(). run_all collects the text through the output callback and cuts it
 * into lines; tests compare the raw lines, or the shapes where the time would vary. The result
 * records are shared by the whole process and grow with each run, so the first test's count of 69
 * holds only when no other run came before it.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QThread>
#include <stdexcept>

#include "selftest/selftest.h"
#include "support/qt_printers.h"

namespace st = sorvane::selftest;

namespace {

struct Outcome {
    int code = -1;
    QStringList lines;
    // The lines with each check's time as "(T)": a busy machine may take a
    // tenth of a second for even a quick check (the figure has its own test).
    QStringList shapes;
};

Outcome run_all(const QList<st::Check>& checks, bool verbose) {
    QByteArray out;
    Outcome r;
    r.code = st::run_checks(checks, verbose, [&out](const QByteArray& text) { out += text; });
    r.lines = QString::fromUtf8(out).split(u'\n');
    // The closing line break leaves one empty piece after the split. Taking it off here makes 23
    // checks plus a summary count as 24 lines.
    EXPECT_EQ(r.lines.takeLast(), QString()) << "output does not end in a line break";
    // The loop works on a copy of each line because replace edits in place; r.lines keeps the real
    // time for the tests that need it.
    for (QString line : r.lines) r.shapes << line.replace(QRegularExpression(R"(\(\d+\.\ds\))"), QStringLiteral("(T)"));
    return r;
}

st::Body pass(const QString& detail = {}) {
    return [detail] { return detail; };
}

// failing_at counts from 0 while the names count from 1, so 22 fails "check 23". With -1 no index
// matches and every check passes.
QList<st::Check> checks_with(int failing_at, const st::Body& failure) {
    QList<st::Check> checks;
    for (int i = 0; i < 23; ++i)
        checks.append({QStringLiteral("check %1").arg(i + 1), i == failing_at ? failure : pass()});
    return checks;
}

}  // namespace

TEST(SelftestRunner, SummaryAndExitCodeFollowTheResults) {
    const st::Body fails = []() -> QString { throw st::AssertionError("nope"); };
    const struct {
        int failing_at;
        int code;
        const char* summary;
    } cases[] = {
        {-1, 0, "SELFTEST OK 23/23"},
        {0, 1, "SELFTEST FAILED 1 of 23"},
        {22, 1, "SELFTEST FAILED 1 of 23"},
    };
    for (const auto& c : cases) {
        const Outcome r = run_all(checks_with(c.failing_at, fails), false);
        EXPECT_EQ(r.code, c.code) << c.failing_at;
        ASSERT_EQ(r.lines.size(), 24) << c.failing_at;
        EXPECT_EQ(r.lines.last(), QString::fromLatin1(c.summary));
        for (int i = 0; i < 23; ++i)
            EXPECT_TRUE(r.lines[i].startsWith(i == c.failing_at ? "FAIL check " : "PASS check ")) << r.lines[i].toStdString();
    }
    // Each check left one record, in order; a failing one does not stop the run.
    const QList<st::Result>& all = st::results();
    // Records 0 to 22 belong to the all-passing run, so index 23 is "check 1" of the run with
    // failing_at 0, and 24 is the passing check after it.
    ASSERT_EQ(all.size(), 3 * 23);
    EXPECT_EQ(all[23], (st::Result{"check 1", false, "nope"}));
    EXPECT_EQ(all[24], (st::Result{"check 2", true, ""}));
}

TEST(SelftestRunner, ResultLines) {
    const struct {
        st::Body body;
        const char* line;
    } cases[] = {
        {pass(), "PASS quick (T)"},
        {pass("Qt 6.4.2"), "PASS quick (T) -- Qt 6.4.2"},
        {[]() -> QString { throw st::AssertionError(""); }, "FAIL quick (T) -- failed without saying why"},
        {[]() -> QString { throw std::runtime_error("no runner"); }, "FAIL quick (T) -- no runner"},
        {[]() -> QString { throw 7; }, "FAIL quick (T) -- unknown error"},
    };
    for (const auto& c : cases) {
        const Outcome r = run_all({{QStringLiteral("quick"), c.body}}, false);
        ASSERT_EQ(r.shapes.size(), 2);
        EXPECT_EQ(r.shapes[0], QString::fromUtf8(c.line)) << r.lines[0].toStdString();
    }
}

TEST(SelftestRunner, ElapsedTimeHasOneDecimal) {
    const Outcome r = run_all({{QStringLiteral("slow"),
                        [] {
                            QThread::msleep(160);
                            return QString();
                        }}},
                      false);
    // The pattern demands exactly one decimal. A 160 ms sleep may show as 0.1 when cut off or 0.2
    // when rounded, so the bound below accepts both.
    const QRegularExpressionMatch m = QRegularExpression(R"(^PASS slow \((\d+\.\d)s\)$)").match(r.lines[0]);
    ASSERT_TRUE(m.hasMatch()) << r.lines[0].toStdString();
    EXPECT_GE(m.captured(1).toDouble(), 0.1);
}

TEST(SelftestRunner, VerboseAddsTheErrorChainToFailedLinesOnly) {
    const QList<st::Check> checks{
        {QStringLiteral("ok"), pass("fine")},
        {QStringLiteral("nested"),
         []() -> QString {
             try {
                 throw std::runtime_error("socket closed");
             } catch (...) {
                 // throw_with_nested attaches the exception being handled at that moment, so it
                 // has to be called inside the catch block.
                 std::throw_with_nested(sorvane::Error("Could not load the model"));
             }
         }},
    };
    const Outcome quiet = run_all(checks, false);
    // The verbose run comes second so that the last stored record, read at the end, is its own.
    const Outcome loud = run_all(checks, true);
    EXPECT_EQ(quiet.shapes, (QStringList{"PASS ok (T) -- fine", "FAIL nested (T) -- Could not load the model",
                                         "SELFTEST FAILED 1 of 2"}));
    EXPECT_EQ(loud.shapes, (QStringList{"PASS ok (T) -- fine", "FAIL nested (T) -- Could not load the model",
                                        "  caused by socket closed", "Could not load the model",
                                        "SELFTEST FAILED 1 of 2"}));
    EXPECT_EQ(loud.code, quiet.code);
    // The stored detail holds the report too.
    EXPECT_EQ(st::results().last().detail,
              "Could not load the model\n  caused by socket closed\nCould not load the model");
}
