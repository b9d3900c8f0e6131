#include "language/conjugation.h"

#include <array>
#include <initializer_list>

#include "language/dictionary.h"
#include "language/jputil.h"

namespace sorvane::language {

using namespace Qt::Literals::StringLiterals;

namespace {

// Final kana of a godan verb: its a, i, e, o columns, then the kana that
// replaces it before the past ending and that ending.
struct GodanRow {
    char16_t final, a, i, e, o, sound_change;
    bool voiced_past;  // だ rather than た
};

// clang-format off
constexpr GodanRow kGodanRows[] = {
    {u'う', u'わ', u'い', u'え', u'お', u'っ', false}, {u'く', u'か', u'き', u'け', u'こ', u'い', false},
    {u'ぐ', u'が', u'ぎ', u'げ', u'ご', u'い', true},  {u'す', u'さ', u'し', u'せ', u'そ', u'し', false},
    {u'つ', u'た', u'ち', u'て', u'と', u'っ', false}, {u'ぬ', u'な', u'に', u'ね', u'の', u'ん', true},
    {u'ぶ', u'ば', u'び', u'べ', u'ぼ', u'ん', true},  {u'む', u'ま', u'み', u'め', u'も', u'ん', true},
    {u'る', u'ら', u'り', u'れ', u'ろ', u'っ', false},
};

// Labels of the fifteen verb forms: five core, two extended, eight full.
constexpr std::array<const char*, 15> kVerbLabels = {
    "Masu (polite)", "Negative", "Past", "Past negative", "Te-form",
    "Potential", "Volitional",
    "Masu negative", "Masu past", "Masu past negative", "Passive", "Causative",
    "Conditional (ba)", "Conditional (tara)", "Imperative",
};
// Five core, four full.
constexpr std::array<const char*, 9> kAdjectiveLabels = {
    "Polite (です)", "Negative", "Past", "Past negative", "Te-form",
    "Negative (polite)", "Past (polite)", "Conditional (ba)", "Conditional (tara)",
};
// clang-format on

using VerbTexts = std::array<QString, 15>;
using AdjectiveTexts = std::array<QString, 9>;

ConjugatedForm form(const char* label, const QString& text, std::optional<QString> reading = std::nullopt) {
    return ConjugatedForm{QString::fromUtf8(label), text, std::move(reading)};
}

ConjugationSet verb_set(const VerbTexts& texts, const VerbTexts* readings = nullptr) {
    ConjugationSet set;
    for (std::size_t n = 0; n < texts.size(); ++n) {
        auto& list = n < 5 ? set.core : n < 7 ? set.extended : set.full;
        list.append(form(kVerbLabels[n], texts[n], readings ? std::optional((*readings)[n]) : std::nullopt));
    }
    return set;
}

ConjugationSet adjective_set(const AdjectiveTexts& texts) {
    ConjugationSet set;
    for (std::size_t n = 0; n < texts.size(); ++n)
        (n < 5 ? set.core : set.full).append(form(kAdjectiveLabels[n], texts[n]));
    return set;
}

// The endings tested here are all BMP kana, so dropping the last UTF-16 unit
// after a match never splits a character.
QString drop_last(const QString& s, qsizetype n = 1) { return s.first(s.size() - n); }

// ある and its kanji spellings form their negatives with ない itself.
bool is_aru(const QString& w) { return w == u"ある"_s || w == u"有る"_s || w == u"在る"_s; }

// 行く and every verb built on it take っ before the past ending.
bool is_iku(const QString& w) { return w.endsWith(u"行く"_s) || w.endsWith(u"いく"_s); }

bool ends_with_any(const QString& w, std::initializer_list<const char16_t*> endings) {
    for (const char16_t* e : endings)
        if (w.endsWith(QStringView(e))) return true;
    return false;
}

// 問う, 乞う, 請う and 恋う keep う before the past ending: 問うた, 問うて.
bool keeps_u_in_past(const QString& w) {
    return w == u"とう"_s || w == u"こう"_s || ends_with_any(w, {u"問う", u"乞う", u"請う", u"恋う"});
}

// The honorific verbs take い where other る verbs take り (くださいます) and
// end their imperative in い (ください); ござる only the first.
bool is_honorific(const QString& w) {
    return ends_with_any(w, {u"くださる", u"下さる", u"いらっしゃる", u"おっしゃる", u"仰る", u"仰有る", u"なさる",
                             u"為さる", u"ござる", u"御座る"});
}
bool has_i_imperative(const QString& w) { return is_honorific(w) && !ends_with_any(w, {u"ござる", u"御座る"}); }

// くれる gives くれ, not くれろ.
bool is_kureru(const QString& w) { return w == u"くれる"_s || w == u"呉れる"_s; }

// 愛する, 訳する: a single kanji before する makes its potential like a godan
// す verb, where that verb is one (愛す); 得する has none, so 得できる.
bool is_one_kanji_suru(const QString& x) {
    const QList<uint> cps = x.toUcs4();
    return cps.size() == 1 && contains_kanji(x);
}

void drop_form(QList<ConjugatedForm>& forms, const char* label) {
    forms.removeIf([label](const ConjugatedForm& f) { return f.label == QLatin1StringView(label); });
}

std::optional<ConjugationSet> conjugate_godan(const QString& w) {
    if (w.isEmpty()) return std::nullopt;
    const char16_t last = w.back().unicode();
    const GodanRow* row = nullptr;
    for (const GodanRow& r : kGodanRows)
        if (r.final == last) row = &r;
    if (!row) return std::nullopt;
    const QString s = drop_last(w);
    const bool honorific = last == u'る' && is_honorific(w);
    const QString a = s + QChar(row->a), i = s + QChar(honorific ? u'い' : row->i), e = s + QChar(row->e),
                  o = s + QChar(row->o);
    char16_t k = row->sound_change;
    bool voiced = row->voiced_past;
    if (is_iku(w)) {
        k = u'っ';
        voiced = false;
    } else if (last == u'う' && keeps_u_in_past(w)) {
        k = u'う';
    }
    const QString past = s + QChar(k) + (voiced ? u"だ"_s : u"た"_s);
    const QString te = s + QChar(k) + (voiced ? u"で"_s : u"て"_s);
    const bool aru = is_aru(w);
    ConjugationSet set = verb_set({i + u"ます"_s, aru ? u"ない"_s : a + u"ない"_s, past,
                                   aru ? u"なかった"_s : a + u"なかった"_s, te, e + u"る"_s, o + u"う"_s,
                                   i + u"ません"_s, i + u"ました"_s, i + u"ませんでした"_s, a + u"れる"_s, a + u"せる"_s,
                                   e + u"ば"_s, past + u"ら"_s, has_i_imperative(w) ? i : e});
    if (aru) drop_form(set.extended, "Potential");  // ある has none
    return set;
}

std::optional<ConjugationSet> conjugate_ichidan(const QString& w) {
    if (!w.endsWith(u"る"_s)) return std::nullopt;
    const QString s = drop_last(w);
    return verb_set({s + u"ます"_s, s + u"ない"_s, s + u"た"_s, s + u"なかった"_s, s + u"て"_s, s + u"られる"_s,
                     s + u"よう"_s, s + u"ません"_s, s + u"ました"_s, s + u"ませんでした"_s, s + u"られる"_s,
                     s + u"させる"_s, s + u"れば"_s, s + u"たら"_s, is_kureru(w) ? s : s + u"ろ"_s});
}

std::optional<ConjugationSet> conjugate_suru(const QString& w, const SuVerbCheck& su_verb) {
    if (!w.endsWith(u"する"_s)) return std::nullopt;
    const QString x = drop_last(w, 2);
    const bool godan_potential = is_one_kanji_suru(x) && (!su_verb || su_verb(x));
    return verb_set({x + u"します"_s, x + u"しない"_s, x + u"した"_s, x + u"しなかった"_s, x + u"して"_s,
                     godan_potential ? x + u"せる"_s : x + u"できる"_s, x + u"しよう"_s, x + u"しません"_s, x + u"しました"_s, x + u"しませんでした"_s,
                     x + u"される"_s, x + u"させる"_s, x + u"すれば"_s, x + u"したら"_s, x + u"しろ"_s});
}

std::optional<ConjugationSet> conjugate_kuru(const QString& w) {
    static const VerbTexts kana = {u"きます"_s,   u"こない"_s,   u"きた"_s,     u"こなかった"_s, u"きて"_s,
                                   u"こられる"_s, u"こよう"_s,   u"きません"_s, u"きました"_s,   u"きませんでした"_s,
                                   u"こられる"_s, u"こさせる"_s, u"くれば"_s,   u"きたら"_s,     u"こい"_s};
    static const VerbTexts kanji = {u"来ます"_s,   u"来ない"_s,   u"来た"_s,     u"来なかった"_s, u"来て"_s,
                                    u"来られる"_s, u"来よう"_s,   u"来ません"_s, u"来ました"_s,   u"来ませんでした"_s,
                                    u"来られる"_s, u"来させる"_s, u"来れば"_s,   u"来たら"_s,     u"来い"_s};
    if (w == u"来る"_s) return verb_set(kanji, &kana);
    if (w == u"くる"_s) return verb_set(kana);
    return std::nullopt;
}

std::optional<ConjugationSet> conjugate_i_adjective(const QString& w) {
    if (w == u"いい"_s || !w.endsWith(u"い"_s)) return std::nullopt;
    const QString s = drop_last(w);
    return adjective_set({w + u"です"_s, s + u"くない"_s, s + u"かった"_s, s + u"くなかった"_s, s + u"くて"_s,
                          s + u"くないです"_s, s + u"かったです"_s, s + u"ければ"_s, s + u"かったら"_s});
}

std::optional<ConjugationSet> conjugate_na_adjective(const QString& w) {
    if (w.isEmpty()) return std::nullopt;
    return adjective_set({w + u"です"_s, w + u"じゃない"_s, w + u"だった"_s, w + u"じゃなかった"_s, w + u"で"_s,
                          w + u"じゃないです"_s, w + u"でした"_s, w + u"なら"_s, w + u"だったら"_s});
}

}  // namespace

std::optional<ConjugationSet> get_conjugations(const QString& dictionary_form, const QStringList& sudachi_pos) {
    return get_conjugations(dictionary_form, sudachi_pos, SuVerbCheck());
}

std::optional<ConjugationSet> get_conjugations(const QString& dictionary_form, const QStringList& sudachi_pos,
                                               const SuVerbCheck& su_verb) {
    if (sudachi_pos.size() < 5) return std::nullopt;
    const QString& pos = sudachi_pos[0];
    const QString& pos3 = sudachi_pos[2];
    const QString& type = sudachi_pos[4];
    if (pos == u"動詞"_s) {
        if (type == u"カ行変格"_s) return conjugate_kuru(dictionary_form);
        if (type == u"サ行変格"_s) return conjugate_suru(dictionary_form, su_verb);
        if (type.startsWith(u"五段"_s)) return conjugate_godan(dictionary_form);
        if (type.startsWith(u"上一段"_s) || type.startsWith(u"下一段"_s)) return conjugate_ichidan(dictionary_form);
        return std::nullopt;
    }
    if (pos == u"形容詞"_s) return conjugate_i_adjective(dictionary_form);
    if (pos == u"形状詞"_s || (pos == u"名詞"_s && pos3 == u"形状詞可能"_s))
        return conjugate_na_adjective(dictionary_form);
    return std::nullopt;
}

namespace {

// The potential's ending of a godan verb ending in `last` (す: せる); empty
// for any other ending.
QString potential_ending(QChar last) {
    static const QString kU = u"うくぐすつぬぶむる"_s, kE = u"えけげせてねべめれ"_s;
    const qsizetype row = kU.indexOf(last);
    return row < 0 ? QString() : kE[row] + u'る';
}

// Whether an entry written `form` means "to be able to …" (出来る, 話せる).
bool means_being_able(const QString& form) {
    const QList<DictEntry> entries = dictionary().lookup(form);
    return !entries.isEmpty() && entries.first().glosses.value(0).startsWith(u"to be able"_s);
}

}  // namespace

bool is_potential_verb(const Token& token) {
    const QString& form = token.dictionary_form;
    const QString& lemma = token.lemma;
    const QString type = token.sudachi_pos.value(4);
    if (token.sudachi_pos.value(0) != u"動詞"_s || !(type.startsWith(u"下一段"_s) || type.startsWith(u"上一段"_s)))
        return false;
    if (!form.endsWith(u'る')) return false;
    if (lemma.isEmpty() || lemma == form) return means_being_able(form);
    if (lemma.size() < 2) return false;
    const QString stem = lemma.chopped(1);
    if (form == stem + u"れる"_s) return true;  // 見れる, 来れる
    const QString ending = potential_ending(lemma.back());
    if (!ending.isEmpty() && form == stem + ending) return true;
    // Written in kana (はなせる of 話す): against the verb's readings.
    if (!contains_kanji(form))
        for (const QStringList& readings : dictionary().readings_of(lemma))
            for (QString r : readings) {
                r = detail::katakana_to_hiragana(r);
                if (r.size() >= 2 && ((!ending.isEmpty() && form == r.chopped(1) + ending) || form == r.chopped(1) + u"れる"_s))
                    return true;
            }
    return means_being_able(lemma);  // できる of 出来る
}

std::optional<ConjugationSet> get_conjugations(const Token& token) {
    // 愛する's potential is 愛せる because 愛す is an everyday verb; 得す,
    // 要す and 属す are not (得できる, not 得せる).
    // The godan verb must read as the する verb does: 反す is かえす, not はんす.
    const QString reading = token.base_reading.endsWith(u"する"_s) ? token.base_reading.chopped(2) : QString();
    const SuVerbCheck su_verb = [&reading](const QString& x) {
        const auto read_so = [&](const QString& written, const QString& ending) {
            if (reading.isEmpty()) return true;
            for (const QStringList& readings : dictionary().readings_of(written))
                for (const QString& r : readings)
                    if (detail::katakana_to_hiragana(r) == reading + ending) return true;
            return false;
        };
        return (dictionary().is_common_form(x + u'す') && read_so(x + u'す', u"す"_s)) ||
               (!dictionary().lookup(x + u"せる"_s).isEmpty() && read_so(x + u"せる"_s, u"せる"_s));
    };
    std::optional<ConjugationSet> set = get_conjugations(token.dictionary_form, token.sudachi_pos, su_verb);
    if (!set || !is_potential_verb(token)) return set;
    const auto drop = [](QList<ConjugatedForm>& forms) {
        forms.removeIf([](const ConjugatedForm& f) {
            return f.label == u"Potential"_s || f.label == u"Volitional"_s || f.label == u"Passive"_s ||
                   f.label == u"Causative"_s || f.label == u"Imperative"_s;
        });
    };
    drop(set->extended);
    drop(set->full);
    return set;
}

}  // namespace sorvane::language
