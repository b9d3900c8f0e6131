#include "core/json.h"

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
