#pragma once

#include <QString>

#include "language/tokenizer.h"

// The analyser's output as a learner reads it. The analyser tags every Latin
// letter and every digit as a unit of its own; this layer joins them.
namespace sorvane::language {

// Wraps an analyser: a run of Latin letters (iPhone) is one noun, and a
// number with its inner "," and "." (1,000, 3.14) one numeral, both written
// as they stand: the text is their dictionary form and they carry no reading.
class WordUnitAnalyzer final : public Analyzer {
public:
    explicit WordUnitAnalyzer(const Analyzer& base) : base_(base) {}

    using Analyzer::analyze;
    void analyze(const QString& text, const Sink& sink) const override;

private:
    const Analyzer& base_;
};

}  // namespace sorvane::language
