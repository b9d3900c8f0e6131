#include "core/unicode_text.h"

#include <gtest/gtest.h>

using sorvane::core::replace_lone_surrogates;

TEST(UnicodeText, UnpairedSurrogatesBecomeReplacementCharacters) {
    const QChar high(0xD842), low(0xDFB7);  // together: 𠮷
    const QChar fffd(QChar::ReplacementCharacter);
    const struct {
        const char* name;
        QString in;
        QString out;
    } cases[] = {
        {"pair kept", QString("a") + high + low, QString("a") + high + low},
        {"high alone", QString("a") + high + "b", QString("a") + fffd + "b"},
        {"high at the end", QString("a") + high, QString("a") + fffd},
        {"low alone at the start", QString(low) + "a", QString(fffd) + "a"},
        {"reversed pair", QString(low) + high, QString(fffd) + fffd},
        {"two highs then a low", QString(high) + high + low, QString(fffd) + high + low},
        {"none", QString("猫"), QString("猫")},
    };
    for (const auto& c : cases) EXPECT_EQ(replace_lone_surrogates(c.in), c.out) << c.name;
}
