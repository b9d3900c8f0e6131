#include "language/word_units.h"

#include <algorithm>
#include <array>
#include <vector>

#include "language/jputil.h"

namespace sorvane::language {

namespace {

// The longest compound, in analyser units, checked against the dictionary.
constexpr int kMaxCompoundUnits = 4;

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

// Units that may make up a compound noun.
bool compound_part(const Morpheme& m) {
    if (m.reading_form.isEmpty() || m.part_of_speech.isEmpty()) return false;
    const QString& pos1 = m.part_of_speech.constFirst();  // no copy: the tuple is shared by many units
    return pos1 == u"名詞" || pos1 == u"接頭辞" || pos1 == u"接尾辞";
}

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
    if (std::none_of(in.begin(), in.end(), [](const Morpheme& m) { return is_latin(m) || is_number(m); })) return in;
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

// Gives the compound's reading to the one unit whose reading differs: units
// whose readings match from the front and from the back keep theirs. False
// when more than one unit would have to change.
bool share_reading(std::vector<Morpheme>& units, std::size_t from, std::size_t to, const QString& reading) {
    QStringList parts;
    for (std::size_t k = from; k < to; ++k) parts.append(detail::katakana_to_hiragana(units[k].reading_form));
    qsizetype head = 0, tail = parts.size();
    QStringView rest(reading);
    while (head < tail && rest.startsWith(parts[head]) && rest.size() > parts[head].size()) rest = rest.sliced(parts[head++].size());
    while (tail > head && rest.endsWith(parts[tail - 1]) && rest.size() > parts[tail - 1].size())
        rest.chop(parts[--tail].size());
    if (tail - head != 1) return false;
    Morpheme& m = units[from + std::size_t(head)];
    const bool uninflected = m.base_reading.isEmpty() || m.base_reading == m.reading_form;
    m.reading_form = detail::hiragana_to_katakana(rest.toString());
    m.pronunciation = m.reading_form;
    if (uninflected && !m.base_reading.isEmpty()) m.base_reading = m.reading_form;
    return true;
}

// The reading a compound should show when its parts read `joined`; empty
// when `joined` is already an entry's usual reading.
QString usual_reading(const QList<QStringList>& entries, const QString& joined) {
    for (const QStringList& readings : entries)
        if (!readings.isEmpty() && detail::katakana_to_hiragana(readings.first()) == joined) return QString();
    for (const QStringList& readings : entries)
        for (const QString& r : readings)
            if (detail::katakana_to_hiragana(r) == joined) return detail::katakana_to_hiragana(readings.first());
    for (const QStringList& readings : entries)
        if (!readings.isEmpty()) return detail::katakana_to_hiragana(readings.first());
    return QString();
}

}  // namespace

namespace detail {

QString hiragana_to_katakana(QString text) {
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x3041 && u <= 0x3096) c = QChar(char16_t(u + 0x60));
    }
    return text;
}

}  // namespace detail

void WordUnitAnalyzer::mend(std::vector<Morpheme>& stretch) const {
    std::vector<Morpheme> units = join_letters_and_digits(std::move(stretch));
    const std::size_t n = units.size();
    // One buffer for every candidate: the longest is spelt once and cut back.
    QString written;
    std::array<qsizetype, kMaxCompoundUnits + 1> spelt{};  // length of the first k units
    std::array<bool, kMaxCompoundUnits + 1> kanji{};       // whether the first k units hold a kanji
    for (std::size_t i = 0; i < n;) {
        std::size_t taken = 1;
        // The longest run of parts starting here that the dictionary knows.
        std::size_t end = i;
        while (end < n && end - i < std::size_t(kMaxCompoundUnits) && compound_part(units[end])) ++end;
        if (end - i >= 2 && readings_) {
            written.resize(0);
            for (std::size_t k = i; k < end; ++k) {
                written += units[k].surface;
                spelt[k - i + 1] = written.size();
                kanji[k - i + 1] = kanji[k - i] || contains_kanji(units[k].surface);
            }
        }
        for (std::size_t to = end; to >= i + 2 && readings_; --to) {
            if (!kanji[to - i]) continue;
            written.truncate(spelt[to - i]);
            const QList<QStringList> entries = readings_(written);
            if (entries.isEmpty()) continue;
            QString joined;
            for (std::size_t k = i; k < to; ++k) joined += units[k].reading_form;
            if (const QString usual = usual_reading(entries, detail::katakana_to_hiragana(joined)); !usual.isEmpty())
                share_reading(units, i, to, usual);
            taken = to - i;
            break;
        }
        i += taken;
    }
    stretch = std::move(units);
}

void WordUnitAnalyzer::analyze(const QString& text, const Sink& sink) const {
    // Mended a stretch at a time: a unit that can join no Latin word, number
    // or compound ends every stretch before it and passes as it is.
    std::vector<Morpheme> stretch;
    auto flush = [&] {
        if (stretch.empty()) return;
        mend(stretch);
        for (Morpheme& m : stretch) sink(std::move(m));
        stretch.clear();
    };
    base_.analyze(text, [&](Morpheme&& m) {
        if (is_latin(m) || is_number(m) || is_number_separator(m.surface) || compound_part(m)) {
            stretch.push_back(std::move(m));
            return;
        }
        flush();
        sink(std::move(m));
    });
    flush();
}

}  // namespace sorvane::language
