#include "language/word_units.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "language/counters.h"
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
    if (s.size() != 1) return false;
    const char16_t c = s[0].unicode();
    return c == u',' || c == u'.' || c == u'，' || c == u'．';
}

template <typename Pred>
bool all_of(const QString& s, Pred pred) {
    if (s.isEmpty()) return false;
    for (QChar c : s)
        if (!pred(c)) return false;
    return true;
}

bool is_latin(const Morpheme& m) { return all_of(m.surface, is_latin_letter); }
bool is_hyphen(const QString& s) {
    if (s.size() != 1) return false;
    const char16_t c = s[0].unicode();
    return c == u'-' || c == u'‐' || c == u'－';
}
bool is_number(const Morpheme& m) { return all_of(m.surface, is_digit); }

bool is_numeral(const Morpheme& m) {
    static const QString kNumeral = QStringLiteral("数詞");
    return m.part_of_speech.size() > 1 && m.part_of_speech[1] == kNumeral;
}

bool is_counter(const Morpheme& m) {
    const QString pos1 = m.part_of_speech.value(0), pos3 = m.part_of_speech.value(2);
    return (pos1 == u"接尾辞" && pos3 == u"助数詞") || (pos1 == u"名詞" && pos3 == u"助数詞可能") ||
           detail::known_counter(m.surface);
}

// Gives an uninflected unit the reading `hiragana`.
void set_reading(Morpheme& m, const QString& hiragana) {
    m.reading_form = detail::hiragana_to_katakana(hiragana);
    m.pronunciation = m.reading_form;
    m.base_reading = m.reading_form;
    m.reading_hiragana = QString();
    m.base_reading_hiragana = QString();
}

QString plain_reading(const Morpheme& m) {
    return detail::katakana_to_hiragana(m.base_reading.isEmpty() ? m.reading_form : m.base_reading);
}

// Numbers in digits get their reading, and a numeral with the counter after
// it sounds as said together (三杯 さんばい, 8分 はっぷん); the counter is
// tagged as the counter it is there.
void read_numbers(std::vector<Morpheme>& units) {
    static const QStringList kCounter = {QStringLiteral("接尾辞"), QStringLiteral("名詞的"), QStringLiteral("助数詞"),
                                         QStringLiteral("*"),      QStringLiteral("*"),      QStringLiteral("*")};
    for (std::size_t i = 0; i < units.size(); ++i) {
        Morpheme& m = units[i];
        if (!is_numeral(m)) continue;
        const bool digits = !m.surface.isEmpty() && is_digit(m.surface[0]);
        const QString before = detail::katakana_to_hiragana(m.reading_form);
        // 十 as said today: じゅっ, not じっ.
        QString numeral = digits ? detail::number_kana(m.surface)
                                 : QString(before).replace(QStringLiteral("じっ"), QStringLiteral("じゅっ"));
        if (numeral.isEmpty()) continue;
        if (i + 1 < units.size() && is_counter(units[i + 1])) {
            Morpheme& c = units[i + 1];
            QString together = digits ? numeral : plain_reading(m);
            QString counter = plain_reading(c);
            if (detail::read_with_counter(together, counter, c.surface)) {
                numeral = together;
                if (counter != detail::katakana_to_hiragana(c.reading_form)) set_reading(c, counter);
            }
            if (c.part_of_speech.value(0) == u"名詞") c.part_of_speech = kCounter;
        }
        if (numeral != before) set_reading(m, numeral);
    }
}

// Units that may make up a compound noun.
bool compound_part(const Morpheme& m) {
    if (m.reading_form.isEmpty() || m.part_of_speech.isEmpty()) return false;
    static const QString kNoun = QStringLiteral("名詞"), kPrefix = QStringLiteral("接頭辞"),
                         kSuffix = QStringLiteral("接尾辞");
    const QString& pos1 = m.part_of_speech.constFirst();  // no copy: the tuple is shared by many units
    return pos1 == kNoun || pos1 == kPrefix || pos1 == kSuffix;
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
            // e-mail, T-shirt, Wi-Fi: one word.
            for (;;) {
                if (j < n && is_latin(in[std::size_t(j)]))
                    ++j;
                else if (j + 1 < n && is_hyphen(in[std::size_t(j)].surface) && is_latin(in[std::size_t(j + 1)]))
                    j += 2;
                else
                    break;
            }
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

// Gives the compound's reading to the units whose readings differ: units
// whose readings match from the front and from the back keep theirs. Where
// more than one unit differs, the reading cannot be cut between them: they
// become one unit (一昨 日 as おととい). Returns how many units went.
std::size_t share_reading(std::vector<Morpheme>& units, std::size_t from, std::size_t to, const QString& reading) {
    static const QStringList kNoun = {QStringLiteral("名詞"), QStringLiteral("普通名詞"), QStringLiteral("一般"),
                                      QStringLiteral("*"),    QStringLiteral("*"),        QStringLiteral("*")};
    QStringList parts;
    for (std::size_t k = from; k < to; ++k) parts.append(detail::katakana_to_hiragana(units[k].reading_form));
    qsizetype head = 0, tail = parts.size();
    QStringView rest(reading);
    while (head < tail && rest.startsWith(parts[head]) && rest.size() > parts[head].size()) rest = rest.sliced(parts[head++].size());
    while (tail > head && rest.endsWith(parts[tail - 1]) && rest.size() > parts[tail - 1].size())
        rest.chop(parts[--tail].size());
    if (tail <= head) return 0;
    const auto first = units.begin() + std::ptrdiff_t(from) + head;
    Morpheme& m = *first;
    const bool uninflected = m.base_reading.isEmpty() || m.base_reading == m.reading_form;
    m.reading_form = detail::hiragana_to_katakana(rest.toString());
    m.pronunciation = m.reading_form;
    if (uninflected && !m.base_reading.isEmpty()) m.base_reading = m.reading_form;
    if (tail - head == 1) return 0;
    for (auto it = first + 1; it != first + (tail - head); ++it) {
        m.surface += it->surface;
        m.dictionary_form = m.surface;
    }
    m.lemma = m.surface;
    m.base_reading = m.reading_form;
    m.reading_hiragana = QString();
    m.base_reading_hiragana = QString();
    m.part_of_speech = kNoun;
    units.erase(first + 1, first + (tail - head));
    return std::size_t(tail - head - 1);
}

// Edit distance between two short readings, by code points.
qsizetype distance(QStringView a, QStringView b) {
    std::vector<qsizetype> row(std::size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j) row[std::size_t(j)] = j;
    for (qsizetype i = 1; i <= a.size(); ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const qsizetype up = row[std::size_t(j)];
            row[std::size_t(j)] = std::min({up + 1, row[std::size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[std::size_t(b.size())];
}

// The reading a compound should show when its parts read `joined`; empty
// when `joined` is already an entry's usual reading.
QString usual_reading(const QList<QStringList>& entries, const QString& joined) {
    for (const QStringList& readings : entries)
        if (!readings.isEmpty() && detail::katakana_to_hiragana(readings.first()) == joined) return QString();
    for (const QStringList& readings : entries)
        for (const QString& r : readings)
            if (detail::katakana_to_hiragana(r) == joined) return detail::katakana_to_hiragana(readings.first());
    // No entry reads so: the entry read nearest to it (三分 as さんぷん is
    // "three minutes", not さんぶん).
    QString nearest;
    qsizetype best = 0;
    for (const QStringList& readings : entries) {
        if (readings.isEmpty()) continue;
        const QString usual = detail::katakana_to_hiragana(readings.first());
        const qsizetype d = distance(usual, joined);
        if (nearest.isEmpty() || d < best) nearest = usual, best = d;
    }
    return nearest;
}

// Set phrases the dictionary holds as one entry, as written, a space
// between the words that romaji writes apart (arigatou gozaimasu). Those
// marked alone are the phrase only at the start of a sentence (いただきます,
// not ケーキをいただきます).
struct Phrase {
    const char16_t* words;
    bool alone;
};
constexpr Phrase kPhrases[] = {
    {u"ありがとう ございます", false},   {u"ありがとう ございました", false}, {u"どうも ありがとう ございます", false},
    {u"どうも ありがとう", false},       {u"有難う ございます", false},       {u"有り難う ございます", false},
    {u"よろしく お願い します", false},  {u"よろしく お願い いたします", false}, {u"宜しく お願い します", false},
    {u"お願い します", false},           {u"お願い いたします", false},       {u"お願い 致します", false},
    {u"すみません", false},              {u"すいません", false},              {u"済みません", false},
    {u"ごめん なさい", false},           {u"ごめん ください", false},         {u"申し訳 ありません", false},
    {u"申し訳 ございません", false},     {u"申し訳 ない", false},             {u"いただきます", true},
    {u"頂きます", true},                 {u"ごちそうさま でした", false},     {u"ご馳走様 でした", false},
    {u"ごちそうさま", false},            {u"ご馳走さま でした", false},       {u"おはよう ございます", false},
    {u"お早う ございます", false},       {u"おめでとう ございます", false},  {u"失礼 します", false},
    {u"失礼 しました", false},           {u"おやすみ なさい", false},         {u"お休み なさい", false},
    {u"いって きます", true},            {u"行って きます", true},            {u"行って 来ます", true},
    {u"いってらっしゃい", true},         {u"行ってらっしゃい", true},        {u"おかえり なさい", false},
    {u"お帰り なさい", false},           {u"はじめまして", false},            {u"初めまして", false},
    {u"どう いたしまして", false},       {u"いらっしゃいませ", false},        {u"お邪魔 します", false},
    {u"おじゃま します", false},         {u"お大事 に", false},               {u"かしこまりました", false},
    {u"畏まりました", false},            {u"お待たせ しました", false},       {u"気 を つけて", false},
    {u"お先 に 失礼 します", false},     {u"おかげさま で", false},           {u"こんにちは", false},
    {u"こんばんは", false},              {u"さようなら", false},
};

// The phrases as written, sorted, each with its entry.
struct WrittenPhrase {
    QString text;
    const Phrase* phrase;
    bool operator<(const WrittenPhrase& o) const { return text < o.text; }
};
const std::vector<WrittenPhrase>& written_phrases() {
    static const std::vector<WrittenPhrase> sorted = [] {
        std::vector<WrittenPhrase> v;
        for (const Phrase& p : kPhrases) v.push_back({QString::fromUtf16(p.words).remove(u' '), &p});
        std::sort(v.begin(), v.end());
        return v;
    }();
    return sorted;
}

const Phrase* find_phrase(QStringView text) {
    const auto& all = written_phrases();
    const auto it = std::lower_bound(all.begin(), all.end(), text,
                                     [](const WrittenPhrase& p, QStringView t) { return QStringView(p.text) < t; });
    return it != all.end() && it->text == text ? it->phrase : nullptr;
}

// Joins the morphemes of a set phrase into one interjection; everything else
// passes on unchanged and in order.
class PhraseJoiner {
public:
    explicit PhraseJoiner(const std::function<void(Morpheme&&)>& out) : out_(out) {}

    void push(Morpheme&& m) {
        if (pending_.empty() && !could_start(m.surface)) {  // nearly every word: straight on
            at_start_ = ends_sentence(m);
            out_(std::move(m));
            return;
        }
        pending_.push_back(std::move(m));
        match();
    }

    // The text has ended: what is pending can grow no more.
    void finish() {
        while (!pending_.empty()) {
            QString text;
            std::size_t whole = 0;
            for (std::size_t k = 0; k < pending_.size(); ++k) {
                text += pending_[k].surface;
                if (const Phrase* p = phrase(text); p && k > 0 && (!p->alone || at_start_)) whole = k + 1;
            }
            if (whole > 0)
                emit_joined(whole);
            else
                emit_front();
        }
    }

private:
    static bool starts_some(const QString& text) {
        const auto& all = written_phrases();
        const auto it = std::lower_bound(all.begin(), all.end(), WrittenPhrase{text, nullptr});
        return it != all.end() && it->text.startsWith(text);
    }
    static const Phrase* phrase(const QString& text) { return find_phrase(text); }
    static bool could_start(const QString& surface) {
        if (surface.isEmpty()) return false;
        // The first characters of the phrases, as a bit per code unit's low
        // byte: a miss is one load.
        static const std::array<std::uint64_t, 4> kFirst = [] {
            std::array<std::uint64_t, 4> bits{};
            for (const Phrase& p : kPhrases) bits[(p.words[0] & 0xFF) >> 6] |= std::uint64_t(1) << (p.words[0] & 63);
            return bits;
        }();
        const char16_t c = surface[0].unicode();
        if (!(kFirst[(c & 0xFF) >> 6] & (std::uint64_t(1) << (c & 63)))) return false;
        // One kana alone (a particle such as は) starts none but the prefixes お and ご.
        if (surface.size() == 1 && c >= 0x3041 && c <= 0x309F && c != u'お' && c != u'ご') return false;
        return starts_some(surface);
    }
    static bool ends_sentence(const Morpheme& m) {
        static const QString kSymbol = QStringLiteral("補助記号"), kSpace = QStringLiteral("空白");
        if (m.part_of_speech.isEmpty()) return false;
        const QString& pos1 = m.part_of_speech.constFirst();
        return pos1 == kSymbol || pos1 == kSpace;
    }

    // Looks at the pending morphemes once one more has come.
    void match() {
        while (!pending_.empty()) {
            if (pending_.size() == 1 && !could_start(pending_.front().surface)) {
                emit_front();
                return;
            }
            QString text;
            std::size_t whole = 0;  // morphemes making the longest phrase so far
            bool open = true;
            for (std::size_t k = 0; k < pending_.size(); ++k) {
                text += pending_[k].surface;
                if (const Phrase* p = phrase(text); p && k > 0 && (!p->alone || at_start_)) whole = k + 1;
                open = starts_some(text);
                if (!open) break;
            }
            if (open) return;  // the next morpheme may still complete one
            if (whole > 0)
                emit_joined(whole);
            else
                emit_front();
        }
    }

    void emit_front() {
        Morpheme m = std::move(pending_.front());
        pending_.erase(pending_.begin());
        at_start_ = ends_sentence(m);
        out_(std::move(m));
    }

    void emit_joined(std::size_t count) {
        static const QStringList kInterjection = {QStringLiteral("感動詞"), QStringLiteral("一般"), QStringLiteral("*"),
                                                  QStringLiteral("*"),      QStringLiteral("*"),    QStringLiteral("*")};
        Morpheme joined;
        for (std::size_t k = 0; k < count; ++k) {
            joined.surface += pending_[k].surface;
            joined.reading_form += pending_[k].reading_form.isEmpty() ? detail::hiragana_to_katakana(pending_[k].surface)
                                                                      : pending_[k].reading_form;
            joined.pronunciation += pending_[k].pronunciation.isEmpty() ? pending_[k].reading_form : pending_[k].pronunciation;
        }
        joined.dictionary_form = joined.surface;
        joined.lemma = joined.surface;
        joined.base_reading = joined.reading_form;
        joined.part_of_speech = kInterjection;
        pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(count));
        at_start_ = false;
        out_(std::move(joined));
    }

    const std::function<void(Morpheme&&)>& out_;
    std::vector<Morpheme> pending_;
    bool at_start_ = true;
};

}  // namespace

namespace detail {

QStringList set_phrase_words(QStringView written) {
    const Phrase* p = find_phrase(written);
    return p ? QString::fromUtf16(p->words).split(u' ') : QStringList();
}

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
    read_numbers(units);
    // After a numeral and its counter the analyser may take the next noun
    // for a suffix of the counter (二回薬を: 薬 as やく); it is the noun, read
    // as the dictionary's usual entry reads it (くすり).
    // Suffixes that do go on a counter (三日間, 二回目, 三人分) stay.
    static const QStringList kCounterSuffixes = {
        QStringLiteral("間"), QStringLiteral("目"), QStringLiteral("分"), QStringLiteral("生"), QStringLiteral("後"),
        QStringLiteral("前"), QStringLiteral("中"), QStringLiteral("半"), QStringLiteral("用"), QStringLiteral("組"),
        QStringLiteral("代"), QStringLiteral("以上"), QStringLiteral("以下"), QStringLiteral("毎"), QStringLiteral("置き"),
        QStringLiteral("当たり"), QStringLiteral("弱"), QStringLiteral("強"), QStringLiteral("程"), QStringLiteral("頃"),
        QStringLiteral("位"), QStringLiteral("号"), QStringLiteral("度"), QStringLiteral("内"), QStringLiteral("来"),
        QStringLiteral("ぶり"), QStringLiteral("振り"), QStringLiteral("余"), QStringLiteral("足らず")};
    for (std::size_t i = 2; i < units.size() && readings_; ++i) {
        if (!is_numeral(units[i - 2])) continue;  // nearly every unit: one comparison
        Morpheme& m = units[i];
        if (m.part_of_speech.value(0) != u"接尾辞" || !contains_kanji(m.surface) || !is_counter(units[i - 1]) ||
            kCounterSuffixes.contains(m.surface))
            continue;
        const QList<QStringList> entries = readings_(m.surface);
        // A suffix read as the usual entry reads it is that word already.
        const QString own = detail::katakana_to_hiragana(m.reading_form);
        if (entries.isEmpty() || entries.first().isEmpty() ||
            std::any_of(entries.first().begin(), entries.first().end(),
                        [&](const QString& r) { return detail::katakana_to_hiragana(r) == own; }))
            continue;
        static const QStringList kNoun = {QStringLiteral("名詞"), QStringLiteral("普通名詞"), QStringLiteral("一般"),
                                          QStringLiteral("*"),    QStringLiteral("*"),        QStringLiteral("*")};
        set_reading(m, detail::katakana_to_hiragana(entries.first().first()));
        m.part_of_speech = kNoun;
    }
    std::size_t n = units.size();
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
            // A numeral and its counter alone are read by the counter rules.
            if (to == i + 2 && is_numeral(units[i]) && is_counter(units[i + 1])) continue;
            written.truncate(spelt[to - i]);
            const QList<QStringList> entries = readings_(written);
            if (entries.isEmpty()) continue;
            QString joined;
            for (std::size_t k = i; k < to; ++k) joined += units[k].reading_form;
            taken = to - i;
            if (const QString usual = usual_reading(entries, detail::katakana_to_hiragana(joined)); !usual.isEmpty())
                taken -= share_reading(units, i, to, usual);
            for (std::size_t k = i + 1; k < i + taken; ++k) units[k].continues_word = true;
            n = units.size();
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
    const std::function<void(Morpheme&&)> take = [&](Morpheme&& m) {
        if (is_latin(m) || is_number(m) || is_number_separator(m.surface) || is_hyphen(m.surface) || compound_part(m)) {
            stretch.push_back(std::move(m));
            return;
        }
        flush();
        sink(std::move(m));
    };
    PhraseJoiner phrases(take);
    base_.analyze(text, [&](Morpheme&& m) { phrases.push(std::move(m)); });
    phrases.finish();
    flush();
}

}  // namespace sorvane::language
