#pragma once

#include <QString>

// Script tests that decide whether a text is worth a Japanese lookup and
// where furigana belongs. Plain code-point range checks.
namespace sorvane::language {

// The longest text, in code points, accepted for a lookup.
inline constexpr int MAX_LOOKUP_LEN = 500;

// True when a code point lies in the Hiragana or Katakana block (U+3040 to
// U+30FF) or in CJK Unified Ideographs (U+4E00 to U+9FFF).
bool contains_japanese(const QString& text);

// True when a code point lies in CJK Unified Ideographs (U+4E00 to U+9FFF).
bool contains_kanji(const QString& text);

// Code points of text; the length that lookup limits count.
int code_point_length(const QString& text);

// The first `count` code points of text (a surrogate pair is never split).
QString first_code_points(const QString& text, qsizetype count);

}  // namespace sorvane::language
