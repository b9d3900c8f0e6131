#include "core/json.h"
#include "core/error.h"

#include <gtest/gtest.h>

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
