#include "language/jputil.h"

#include <QStringView>

namespace sorvane::language {

namespace {

constexpr bool is_kana(char32_t c) { return c >= 0x3040 && c <= 0x30FF; }
constexpr bool is_kanji(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

// Every range tested here lies in the BMP, so a surrogate half never matches
// and a lone UTF-16 unit is its own code point.
template <class Pred>
bool any_code_point(const QString& text, Pred pred) {
    for (QChar ch : text) {
        if (pred(char32_t(ch.unicode()))) return true;
    }
    return false;
}

}  // namespace

bool contains_japanese(const QString& text) {
    return any_code_point(text, [](char32_t c) { return is_kana(c) || is_kanji(c); });
}

bool contains_kanji(const QString& text) { return any_code_point(text, is_kanji); }

int code_point_length(const QString& text) {
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        ++n;
    }
    return n;
}

QString first_code_points(const QString& text, qsizetype count) {
    qsizetype i = 0;
    for (qsizetype n = 0; n < count && i < text.size(); ++n, ++i)
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    return i == text.size() ? text : text.first(i);
}

}  // namespace sorvane::language
