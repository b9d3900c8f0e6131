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

}  // namespace sorvane::language
