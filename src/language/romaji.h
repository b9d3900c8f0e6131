#pragma once

#include <QList>
#include <QString>

#include "language/tokenizer.h"

// Kana to Hepburn romaji, long vowels spelled out (脂肪 → shibou, コーヒー →
// koohii), over the analyser's readings.
namespace sorvane::language {

struct RomajiSegment {
    QString text;     // the input it covers
    QString hepburn;  // its romanisation
};

// Cuts text into word-sized segments (a verb keeps its auxiliaries:
// 食べました → tabemashita; the parts of one dictionary word stay together:
// 日本語 → nihongo) and romanises each from the analyser's reading.
// Punctuation joins the neighbouring word; white space only separates.
class RomajiConverter {
public:
    explicit RomajiConverter(const Analyzer& analyzer) : analyzer_(analyzer) {}
    QList<RomajiSegment> convert(const QString& text) const;

private:
    const Analyzer& analyzer_;
};

// Hepburn for the kana of text (either script); other characters pass
// through unchanged.
QString kana_to_hepburn(const QString& kana);

// The romaji of tokens[i] (tokens as tokenize gives them) as said within its
// word, from the readings the tokens carry: a piece its word goes on after
// ends in "-" (行っ of 行った is "it-", た is "ta"), so that no piece reads
// as another word (行っ alone would read "i"). A set phrase is written word
// by word (arigatou gozaimasu). Lower case but for Latin text.
QString piece_romaji(const QList<Token>& tokens, qsizetype i, const Analyzer& analyzer);
QString piece_romaji(const QList<Token>& tokens, qsizetype i);

}  // namespace sorvane::language
