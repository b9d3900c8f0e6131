#include "language/entry_choice.h"

#include <algorithm>

#include "language/jputil.h"

namespace sorvane::language {

namespace {

bool reads_as(const DictEntry& entry, const QString& reading) {
    if (reading.isEmpty()) return false;
    if (detail::katakana_to_hiragana(entry.reading) == reading) return true;
    return std::any_of(entry.kana_forms.begin(), entry.kana_forms.end(),
                       [&](const QString& kana) { return detail::katakana_to_hiragana(kana) == reading; });
}

// The reading without the voicing a compound gives its second part (日 read
// び in 誕生日 is ひ); empty when the first kana is not voiced.
QString unvoiced(const QString& reading) {
    if (reading.isEmpty()) return QString();
    const QString first = reading.first(1).normalized(QString::NormalizationForm_D);
    if (first.size() != 2 || first[1].unicode() != 0x3099) return QString();
    return first.first(1) + reading.sliced(1);
}

bool is_latin_word(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text.normalized(QString::NormalizationForm_KC))
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
    return true;
}

bool fits(const DictEntry& entry, const QStringList& analyser_pos) {
    return std::any_of(entry.pos.begin(), entry.pos.end(),
                       [&](const QString& label) { return detail::pos_fits(label, analyser_pos); });
}

}  // namespace

namespace detail {

bool pos_fits(const QString& label, const QStringList& analyser_pos) {
    const QString pos1 = analyser_pos.value(0);
    const QString pos3 = analyser_pos.value(2);
    const auto starts = [&](const char* prefix) { return label.startsWith(QLatin1StringView(prefix)); };
    const auto has = [&](const char* part) { return label.contains(QLatin1StringView(part)); };
    if (pos1 == u"名詞") {
        if (pos3 == u"助数詞可能" && starts("counter")) return true;
        if (pos3 == u"形状詞可能" && starts("adjectival noun")) return true;
        return starts("noun") || starts("adverbial noun");
    }
    if (pos1 == u"代名詞") return starts("pronoun");
    if (pos1 == u"動詞")
        return has("verb") && !starts("noun") && !starts("adverb") && !starts("auxiliary") && !has("archaic");
    if (pos1 == u"形容詞") return starts("adjective (keiyoushi)");
    if (pos1 == u"形状詞") return starts("adjectival noun") || starts("'taru' adjective");
    if (pos1 == u"副詞") return starts("adverb") && !starts("adverbial noun");
    if (pos1 == u"連体詞") return starts("pre-noun adjectival") || starts("noun or verb acting prenominally");
    if (pos1 == u"感動詞") return starts("interjection");
    if (pos1 == u"接続詞") return starts("conjunction");
    if (pos1 == u"接頭辞") return has("prefix");
    if (pos1 == u"接尾辞") return has("suffix") || starts("counter");
    if (pos1 == u"助詞") return starts("particle");
    if (pos1 == u"助動詞") return starts("auxiliary") || starts("copula");
    return false;
}

}  // namespace detail

QString base_reading_of(const Token& token) {
    if (!token.base_reading.isEmpty()) return token.base_reading;
    return token.dictionary_form == token.surface ? token.reading : QString();
}

QList<DictEntry> entries_for_token(const Token& token, const WordLookup& lookup) {
    const QString reading = base_reading_of(token);
    QList<DictEntry> entries;
    if (!contains_kanji(token.dictionary_form) && contains_kanji(token.lemma)) {
        entries = lookup(token.lemma);
        if (std::none_of(entries.begin(), entries.end(), [&](const DictEntry& e) { return reads_as(e, reading); }))
            entries.clear();
    }
    if (entries.isEmpty()) entries = lookup(token.dictionary_form);
    if (entries.isEmpty()) entries = lookup(token.surface);
    if (is_latin_word(token.dictionary_form)) {
        // An English word in the text: only a loan word that means just that
        // (Google: グーグル), never a word that merely has it among its glosses.
        // The case of the first letter may differ (google: Google); an
        // acronym (WAS for was) is another word.
        const QString word = token.dictionary_form.normalized(QString::NormalizationForm_KC);
        entries.removeIf([&](const DictEntry& e) {
            const QString gloss = e.glosses.value(0);
            return gloss.size() != word.size() || gloss.sliced(1) != word.sliced(1) ||
                   gloss.first(1).compare(word.first(1), Qt::CaseInsensitive) != 0;
        });
    }
    if (entries.size() < 2) return entries;

    // Rank without copying entries: the reading first (voiced or not), then
    // the word class.
    const QString plain = unvoiced(reading);
    const auto score = [&](const DictEntry& e) {
        const int read = reads_as(e, reading) ? 4 : reads_as(e, plain) ? 2 : 0;
        return read + (fits(e, token.sudachi_pos) ? 1 : 0);
    };
    QList<std::pair<int, qsizetype>> ranked;
    ranked.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) ranked.append({score(entries[i]), i});
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    bool unchanged = true;
    for (qsizetype i = 0; i < ranked.size() && unchanged; ++i) unchanged = ranked[i].second == i;
    if (unchanged) return entries;
    QList<DictEntry> out;
    out.reserve(entries.size());
    for (const auto& [score, index] : ranked) out.append(entries[index]);
    return out;
}

}  // namespace sorvane::language
