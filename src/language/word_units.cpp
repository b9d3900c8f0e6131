#include "language/word_units.h"

#include <vector>

namespace sorvane::language {

namespace {

bool is_latin_letter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'Ａ' && u <= u'Ｚ') ||
           (u >= u'ａ' && u <= u'ｚ');
}

bool is_digit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'０' && u <= u'９');
}

bool is_number_separator(const QString& s) {
    return s == u"," || s == u"." || s == u"，" || s == u"．";
}

template <typename Pred>
bool all_of(const QString& s, Pred pred) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (!pred(c)) return false;
    return true;
}

bool is_latin(const Morpheme& m) { return all_of(m.surface, is_latin_letter); }
bool is_number(const Morpheme& m) { return all_of(m.surface, is_digit); }

// A unit written as it stands: the text is its own dictionary form and it
// has no reading.
Morpheme literal_unit(const std::vector<Morpheme>& run, qsizetype from, qsizetype to, QStringList pos) {
    Morpheme m;
    for (qsizetype k = from; k < to; ++k) m.surface += run[std::size_t(k)].surface;
    m.dictionary_form = m.surface;
    m.lemma = m.surface;
    m.part_of_speech = std::move(pos);
    return m;
}

// Latin words and numbers become one unit each.
std::vector<Morpheme> join_letters_and_digits(std::vector<Morpheme> in) {
    static const QStringList kLatinWord = {QStringLiteral("名詞"), QStringLiteral("普通名詞"), QStringLiteral("一般"),
                                           QStringLiteral("*"),    QStringLiteral("*"),        QStringLiteral("*")};
    std::vector<Morpheme> out;
    out.reserve(in.size());
    const qsizetype n = qsizetype(in.size());
    for (qsizetype i = 0; i < n;) {
        qsizetype j = i + 1;
        if (is_latin(in[std::size_t(i)])) {
            while (j < n && is_latin(in[std::size_t(j)])) ++j;
            out.push_back(literal_unit(in, i, j, kLatinWord));
        } else if (is_number(in[std::size_t(i)])) {
            for (;;) {
                if (j < n && is_number(in[std::size_t(j)]))
                    ++j;
                else if (j + 1 < n && is_number_separator(in[std::size_t(j)].surface) && is_number(in[std::size_t(j + 1)]))
                    j += 2;
                else
                    break;
            }
            out.push_back(literal_unit(in, i, j, in[std::size_t(i)].part_of_speech));
        } else {
            out.push_back(std::move(in[std::size_t(i)]));
        }
        i = j;
    }
    return out;
}

}  // namespace

void WordUnitAnalyzer::analyze(const QString& text, const Sink& sink) const {
    std::vector<Morpheme> raw;
    base_.analyze(text, [&raw](Morpheme&& m) { raw.push_back(std::move(m)); });
    for (Morpheme& m : join_letters_and_digits(std::move(raw))) sink(std::move(m));
}

}  // namespace sorvane::language
