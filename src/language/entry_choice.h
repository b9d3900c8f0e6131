#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "language/dictionary.h"
#include "language/tokenizer.h"

// Which dictionary entry a token of a sentence stands for.
namespace sorvane::language {

using WordLookup = std::function<QList<DictEntry>(const QString& word)>;

// The entries for a token, the likeliest first: those with a reading of the
// token's dictionary form as the analyser reads it (or read so unvoiced: 日 as
// び in 誕生日 is ひ), then those whose word class fits its part of speech;
// otherwise the dictionary's order. A token written in kana is looked up by
// the analyser's lemma where that finds an entry read so (きのう: 昨日, not
// 機能). Looks up the dictionary form, or the surface when that finds nothing.
// A Latin word keeps only the entries whose first gloss is that word.
QList<DictEntry> entries_for_token(const Token& token, const WordLookup& lookup);

// Whether `token` is an English word looked up in English text: a Latin word
// in a `text` that holds no Japanese. A Latin word inside Japanese text is a
// loan word (ＰＣ, Wi-Fi, YouTube) and keeps entries_for_token.
bool is_english_word(const Token& token, const QString& text);

// The Japanese words for such a word: every entry one of whose glosses is it
// (full-width letters folded), as `alternatives` (lookup_alternatives) ranks
// them, each under its own headword: the everyday word first, never a sense
// marked slang, archaic or vulgar before a plain one (eat: 食べる, cat: 猫).
QList<DictEntry> entries_for_english_word(const Token& token, const WordLookup& alternatives);

// The hiragana reading of the token's dictionary form: the analyser's, or the
// token's own reading when the token is not inflected; empty when unknown.
QString base_reading_of(const Token& token);

namespace detail {
// Whether a dictionary part-of-speech label fits the analyser's part-of-speech tuple.
bool pos_fits(const QString& label, const QStringList& analyser_pos);
}  // namespace detail

}  // namespace sorvane::language
