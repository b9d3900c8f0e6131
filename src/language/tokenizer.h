#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "core/error.h"

// Japanese text into word-like units with dictionary forms, hiragana
// readings and part of speech, and the reading strings derived from them.
namespace sorvane::language {

struct Token {
    QString surface;          // as in the input
    QString dictionary_form;  // lemma; the plain non-past form of an inflected word
    QString reading;          // hiragana reading of the surface; empty when unknown
    QString part_of_speech;   // first element of sudachi_pos
    QStringList sudachi_pos;  // pos1..pos4, conjugation type, conjugation form; "*" when empty
    QString base_reading{};   // hiragana reading of dictionary_form; empty when unknown
    QString lemma{};          // the analyser's headword, often in kanji where the text has kana (きのう: 昨日)

    bool operator==(const Token&) const = default;
};

// One unit of the analyser's output. The analyser covers the whole text:
// joining every surface gives the input back.
struct Morpheme {
    QString surface;
    QString dictionary_form;
    QString reading_form;   // katakana; empty when the analyser has none
    QString pronunciation;  // katakana as spoken (particle ハ as ワ); may be empty
    QStringList part_of_speech;
    QString base_reading{};  // katakana reading of dictionary_form; may be empty
    QString lemma{};         // headword of the analyser's lexicon; may be empty
    // The analyser may add the two readings in hiragana, each stored right
    // after its katakana in the same block. A reading changed later leaves its
    // old hiragana behind: check with hiragana_stored_with before using one.
    QString reading_hiragana{};
    QString base_reading_hiragana{};
    // This unit and the one before spell one dictionary word together
    // (日本 + 語): romaji writes them as one word.
    bool continues_word = false;
};

// Whether `hiragana` is the one an analyser stored with `katakana` (see Morpheme).
inline bool hiragana_stored_with(const QString& katakana, const QString& hiragana) {
    return !hiragana.isNull() && hiragana.size() == katakana.size() &&
           hiragana.isSharedWith(katakana) &&
           hiragana.constData() == katakana.constData() + katakana.size() + 1;
}

// The morphological analyser the module runs on. Implementations must be
// callable from several threads at once.
class Analyzer {
public:
    using Sink = std::function<void(Morpheme&&)>;

    virtual ~Analyzer() = default;
    // Hands each morpheme of text to sink, in text order.
    virtual void analyze(const QString& text, const Sink& sink) const = 0;

    QList<Morpheme> analyze(const QString& text) const {
        QList<Morpheme> out;
        analyze(text, [&out](Morpheme&& m) { out.append(std::move(m)); });
        return out;
    }
};

// The analyser or its dictionary is not installed.
class AnalyzerUnavailable : public sorvane::Error {
public:
    using sorvane::Error::Error;
};

// The shared analyser (MeCab over UniDic), made on first use. Throws
// AnalyzerUnavailable when it cannot be made; a later call tries again.
const Analyzer& default_analyzer();

QList<Token> tokenize(const QString& text);
QList<Token> tokenize(const QString& text, const Analyzer& analyzer);

// The whole text with bracket furigana after each unit holding kanji:
// 友達[ともだち]がプレゼントをくれた。
QString sentence_reading(const QString& text);
QString sentence_reading(const QString& text, const Analyzer& analyzer);

// Token readings (or surfaces where none) joined by single spaces.
QString sentence_kana(const QString& text);
QString sentence_kana(const QString& text, const Analyzer& analyzer);

// surface[reading] when surface holds kanji and reading is set and differs.
QString word_furigana(const QString& surface, const QString& reading);

// Hepburn romaji with long vowels spelled out, first character upper-cased.
QString to_romaji(const QString& text);
QString to_romaji(const QString& text, const Analyzer& analyzer);

namespace detail {
// ァ..ヶ to ぁ..ゖ; everything else unchanged.
QString katakana_to_hiragana(QString text);
}  // namespace detail

}  // namespace sorvane::language

Q_DECLARE_TYPEINFO(sorvane::language::Token, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(sorvane::language::Morpheme, Q_RELOCATABLE_TYPE);
