#pragma once

#include <gtest/gtest.h>

#include "language/tokenizer.h"
#include "support/qt_printers.h"

namespace sorvane::language::testing {

// A morpheme as the analyser would give it; the reading is katakana.
inline Morpheme morpheme(const char* surface, const char* reading, const char* pos1, const char* pos2 = "*",
                         const char* dictionary_form = nullptr, const char* pronunciation = nullptr) {
    const QString s = QString::fromUtf8(surface);
    const QString r = QString::fromUtf8(reading);
    return Morpheme{s,
                    dictionary_form ? QString::fromUtf8(dictionary_form) : s,
                    r,
                    pronunciation ? QString::fromUtf8(pronunciation) : r,
                    {QString::fromUtf8(pos1), QString::fromUtf8(pos2), QStringLiteral("*"), QStringLiteral("*"),
                     QStringLiteral("*"), QStringLiteral("*")}};
}

inline Morpheme space(const char* surface = " ") { return morpheme(surface, "", "空白"); }

// Answers with a fixed analysis; the text asked about must be the one the
// morphemes spell.
class FakeAnalyzer : public Analyzer {
public:
    explicit FakeAnalyzer(QList<Morpheme> morphemes) : morphemes_(std::move(morphemes)) {}

    QString text() const {
        QString t;
        for (const Morpheme& m : morphemes_) t += m.surface;
        return t;
    }

    using Analyzer::analyze;

    void analyze(const QString& text, const Sink& sink) const override {
        EXPECT_EQ(text, this->text());
        for (Morpheme m : morphemes_) sink(std::move(m));
    }

private:
    QList<Morpheme> morphemes_;
};

}  // namespace sorvane::language::testing
