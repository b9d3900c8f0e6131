#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "language/tokenizer.h"

// The analyser's output as a learner reads it. The analyser tags every Latin
// letter and every digit as a unit of its own and reads some everyday
// compounds by their parts (お母さん as お はは さん); this layer mends both.
namespace sorvane::language {

// Wraps an analyser:
// - a run of Latin letters (iPhone) is one noun, and a number with its inner
//   "," and "." (1,000, 3.14) one numeral, both written as they stand: the
//   text is their dictionary form and they carry no reading;
// - where consecutive nouns, prefixes and suffixes together spell a
//   dictionary word and their readings joined are not the usual reading of
//   one of its entries, the part that differs takes the usual reading: of the
//   entry that lists theirs, else of the first entry (お母[かあ]さん, 金曜日
//   as きんようび, 日本語 as にほんご). The split stays as it is.
class WordUnitAnalyzer final : public Analyzer {
public:
    // The readings of each dictionary entry written so, the usual entry and
    // each entry's usual reading first; empty when there is none.
    using Readings = std::function<QList<QStringList>(const QString& written)>;

    WordUnitAnalyzer(const Analyzer& base, Readings readings) : base_(base), readings_(std::move(readings)) {}

    using Analyzer::analyze;
    void analyze(const QString& text, const Sink& sink) const override;

private:
    // Joins and compounds within `stretch`, in place.
    void mend(std::vector<Morpheme>& stretch) const;

    const Analyzer& base_;
    Readings readings_;
};

namespace detail {
// The words of the set phrase written `written` as romaji writes them apart
// (ありがとう, ございます); empty when it is none of the phrases joined here.
QStringList set_phrase_words(QStringView written);
// ぁ..ゖ to ァ..ヶ; everything else unchanged.
QString hiragana_to_katakana(QString text);
}  // namespace detail

}  // namespace sorvane::language
