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
    if (first.size() != 2 || (first[1].unicode() != 0x3099 && first[1].unicode() != 0x309A)) return QString();
    return first.first(1) + reading.sliced(1);
}

bool is_latin_word(const QString& text) {
    if (text.isEmpty()) return false;
    for (QChar c : text.normalized(QString::NormalizationForm_KC))
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) return false;
    return true;
}

// The word in full-width letters, as the dictionary writes loan acronyms (ＡＴＭ).
QString full_width(const QString& word) {
    QString out = word.normalized(QString::NormalizationForm_KC);
    for (QChar& c : out)
        if (c.unicode() > 0x20 && c.unicode() < 0x7F) c = QChar(char16_t(c.unicode() + 0xFEE0));
    return out;
}

// The verb a short causative stands for (待たす: 待つ, 食べさす: 食べる); empty
// when the form is none.
QString short_causative_base(const QString& form) {
    if (form.endsWith(u"さす") && form.size() > 2) return form.chopped(2) + u'る';
    if (!form.endsWith(u'す') || form.size() < 2) return QString();
    static const QString kA = QStringLiteral("かがさたなばまらわ"), kU = QStringLiteral("くぐすつぬぶむるう");
    const qsizetype row = kA.indexOf(form[form.size() - 2]);
    if (row < 0) return QString();
    return form.chopped(2) + kU[row];
}

bool is_counter_token(const Token& t) { return t.sudachi_pos.value(2) == u"助数詞"; }
bool is_numeral_token(const Token& t) { return t.sudachi_pos.value(1) == u"数詞"; }

// Within the first entry, the senses the token's use asks for come first: a
// counter's counting sense (2台, 3回), a month's month (5月); a numeral keeps
// only its numeric senses (no "20 years old").
void order_senses(const Token& token, QList<DictEntry>& entries) {
    if (entries.isEmpty() || !contains_kanji(token.dictionary_form)) return;
    const bool counter = is_counter_token(token), numeral = is_numeral_token(token);
    if (!counter && !numeral) return;
    DictEntry& entry = entries.first();
    const QList<Sense> senses = dictionary().senses(token.dictionary_form, entry.reading);
    if (senses.size() < 2) return;
    const auto has = [](const Sense& s, const char* label) {
        return std::any_of(s.pos.begin(), s.pos.end(), [&](const QString& p) { return p.startsWith(QLatin1StringView(label)); });
    };
    QList<Sense> first, rest;
    for (const Sense& s : senses) {
        const bool wanted = numeral ? has(s, "numeric") : has(s, "counter");
        (wanted ? first : rest).append(s);
    }
    if (counter && first.isEmpty())
        for (const Sense& s : senses) (has(s, "noun (temporal)") ? first : rest).append(s);
    if (first.isEmpty() || first.size() == senses.size()) return;
    if (numeral) rest.clear();
    QStringList glosses, pos;
    for (const QList<Sense>* part : {&first, &rest})
        for (const Sense& s : *part) {
            for (const QString& g : s.glosses)
                if (glosses.size() < entry.glosses.size() || glosses.size() < 5) glosses.append(g);
            for (const QString& p : s.pos)
                if (!pos.contains(p)) pos.append(p);
        }
    entry.glosses = glosses.mid(0, 5);
    entry.pos = pos;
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

bool is_english_word(const Token& token, const QString& text) {
    return is_latin_word(token.dictionary_form) && !contains_japanese(text);
}

QList<DictEntry> entries_for_english_word(const Token& token, const WordLookup& alternatives) {
    if (!is_latin_word(token.dictionary_form)) return {};
    return alternatives(token.dictionary_form.normalized(QString::NormalizationForm_KC));
}

QList<DictEntry> entries_for_token(const Token& token, const WordLookup& lookup) {
    const QString reading = base_reading_of(token);
    QList<DictEntry> entries;
    if (!contains_kanji(token.dictionary_form) && contains_kanji(token.lemma)) {
        entries = lookup(token.lemma);
        if (std::none_of(entries.begin(), entries.end(), [&](const DictEntry& e) { return reads_as(e, reading); }))
            entries.clear();
    }
    const bool latin = is_latin_word(token.dictionary_form);
    if (latin && entries.isEmpty()) {
        // Loan acronyms are written in full width (ＡＴＭ, ＴＶ): the entry
        // written so is the word itself, whatever its first gloss.
        entries = lookup(full_width(token.dictionary_form));
        if (!entries.isEmpty()) return entries;
    }
    if (entries.isEmpty()) entries = lookup(token.dictionary_form);
    if (entries.isEmpty()) entries = lookup(token.surface);
    // A name typed in full width (Ｇｏｏｇｌｅ) is the word in half width.
    if (latin && entries.isEmpty())
        if (const QString half = token.dictionary_form.normalized(QString::NormalizationForm_KC);
            half != token.dictionary_form)
            entries = lookup(half);
    // A form without an entry of its own: the potential 泳げる is 泳ぐ's, the
    // short causative 待たす is 待つ's.
    if (entries.isEmpty() && token.part_of_speech == u"動詞") {
        if (!token.lemma.isEmpty() && token.lemma != token.dictionary_form) entries = lookup(token.lemma);
        if (entries.isEmpty())
            if (const QString verb = short_causative_base(token.dictionary_form); !verb.isEmpty()) entries = lookup(verb);
    }
    if (latin) {
        // An English word in the text: only a loan word that means just that
        // (Google: グーグル), never a word that merely has it among its glosses.
        const QString word = token.dictionary_form.normalized(QString::NormalizationForm_KC);
        entries.removeIf([&](const DictEntry& e) { return !gloss_names_word(e.glosses.value(0), word); });
    }
    if (entries.size() < 2) {
        order_senses(token, entries);
        return entries;
    }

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
    if (!unchanged) {
        QList<DictEntry> out;
        out.reserve(entries.size());
        for (const auto& [score, index] : ranked) out.append(entries[index]);
        entries = std::move(out);
    }
    if (is_numeral_token(token)) {
        // A numeral is a number: entries of its age or other senses go after.
        std::stable_partition(entries.begin(), entries.end(), [](const DictEntry& e) {
            return std::any_of(e.pos.begin(), e.pos.end(), [](const QString& p) { return p.startsWith(u"numeric"); });
        });
    }
    order_senses(token, entries);
    return entries;
}

}  // namespace sorvane::language
