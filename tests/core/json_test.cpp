#include "core/json.h"
#include "core/error.h"

#include <gtest/gtest.h>

#include <ctime>

using sorvane::core::Json;
using sorvane::core::write_json_ascii_line;

TEST(JsonAsciiLine, OneLineInStoredOrderWithAsciiEscapes) {
    Json value = Json::object();
    value["a"] = Json::array({1, -7, 2.5, 1e-07, true, nullptr});
    value["k\xc3\xa9y"] = Json::object({{"x", "\r\b\f/<>"}});
    value["e"] = Json::object();
    value["l"] = Json::array();
    value["big"] = 12345678901234LL;
    EXPECT_EQ(write_json_ascii_line(value),
              QByteArray(R"({"a": [1, -7, 2.5, 1e-07, true, null], "k\u00e9y": {"x": "\r\b\f/<>"}, "e": {}, )"
                         R"("l": [], "big": 12345678901234})"));
}

TEST(JsonAsciiLine, InvalidUtf8BecomesReplacementCharacter) {
    EXPECT_EQ(write_json_ascii_line(Json("a\xff")), QByteArray(R"("a\ufffd")"));
}

TEST(ParseJson, NestingBeyondTheLimitIsNotJson) {
    using sorvane::core::kMaxJsonDepth;
    using sorvane::core::parse_json;
    const auto nested = [](int depth, char open, char close) {
        return QByteArray(depth, open) + QByteArray(depth, close);
    };
    // Brackets inside strings (escaped quotes included) do not count.
    const QByteArray quoted = "[\"\\\"" + QByteArray(500, '[') + "\"]";
    const struct {
        const char* name;
        QByteArray text;
        bool accepted;
    } cases[] = {
        {"arrays at the limit", nested(kMaxJsonDepth, '[', ']'), true},
        {"arrays one past", nested(kMaxJsonDepth + 1, '[', ']'), false},
        {"100,000 deep", nested(100000, '[', ']'), false},
        {"unclosed, deep", QByteArray(100000, '['), false},
        {"objects one past", QByteArray("{\"a\":").repeated(kMaxJsonDepth + 1) + "1" +
                                 QByteArray(kMaxJsonDepth + 1, '}'), false},
        {"brackets in a string", quoted, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.accepted) {
            EXPECT_NO_THROW(parse_json(c.text));
        } else {
            EXPECT_THROW(parse_json(c.text), sorvane::Error);
        }
    }
}

// Our parse keeps the text's order and gives what the library's own parser
// gives, duplicate keys included (the last value, in the first one's place),
// in objects small and large.
TEST(ParseJson, MatchesTheLibrarysParserInOrderAndValue) {
    using sorvane::core::parse_json;
    QByteArray wide = "{";
    for (int i = 0; i < 100; ++i) wide += "\"k" + QByteArray::number((i * 37) % 100) + "\": " + QByteArray::number(i) + ",";
    wide += "\"k5\": {\"inner\": [1, {\"k5\": 2, \"k5\": 3}]}, \"k99\": null}";
    const QByteArray texts[] = {
        R"({"b": 1, "a": 2, "c": {"z": [1, 2.5, "x", true, null], "y": {}}})",
        R"({"a": 1, "b": 2, "a": 3})",
        R"([{"b": 1}, {"a": 2, "a": {"n": 1}}, [], "s"])",
        R"({"\u732b": "\ud83d\ude00", "": 0, "big": 18446744073709551615, "neg": -9223372036854775808})",
        "\"just a string\"",
        "  42  ",
        wide,
    };
    for (const QByteArray& text : texts) {
        SCOPED_TRACE(text.left(80).toStdString());
        const Json ours = parse_json(text);
        const Json theirs = Json::parse(text.toStdString());
        EXPECT_EQ(ours, theirs);
        EXPECT_EQ(ours.dump(), theirs.dump());
    }
    for (const char* bad : {"", "{", "{\"a\": 1,}", "[1] 2", "1e400", "{\"a\" 1}", "\"\\ud800\""})
        EXPECT_THROW(parse_json(bad), sorvane::Error) << bad;
}

// An object of many members is read in linear time: 200,000 members took
// minutes when each insert scanned the object. The bound is loose on purpose
// and counts this thread's processor time, not the clock, so a loaded machine
// does not trip it: a guard against the quadratic path, not a figure (see
// bench/).
TEST(ParseJson, AnObjectOfManyMembersIsReadInLinearTime) {
    QByteArray text = "{";
    const int members = 200000;
    for (int i = 0; i < members; ++i) text += "\"key" + QByteArray::number(i) + "\": " + QByteArray::number(i) + ",";
    text += "\"key0\": -1}";
    const auto cpu_seconds = [] {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    };
    const double started = cpu_seconds();
    const Json parsed = sorvane::core::parse_json(text);
    EXPECT_LT(cpu_seconds() - started, 20.0);
    ASSERT_EQ(parsed.size(), std::size_t(members));
    EXPECT_EQ(parsed.begin().key(), "key0");
    EXPECT_EQ(parsed.begin().value(), -1);
    EXPECT_EQ((--parsed.end()).key(), "key" + std::to_string(members - 1));
}
