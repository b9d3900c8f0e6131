#include "language/romaji.h"

#include <unordered_map>
#include <vector>

#include "language/jputil.h"
#include "language/word_units.h"

namespace sorvane::language {

namespace {

struct Entry {
    const char16_t* kana;
    const char* romaji;
};

// Hiragana; katakana is folded onto it first. Two-kana entries win over one.
// clang-format off
constexpr Entry kTable[] = {
    {u"あ", "a"},    {u"い", "i"},    {u"う", "u"},    {u"え", "e"},    {u"お", "o"},
    {u"か", "ka"},   {u"き", "ki"},   {u"く", "ku"},   {u"け", "ke"},   {u"こ", "ko"},
    {u"が", "ga"},   {u"ぎ", "gi"},   {u"ぐ", "gu"},   {u"げ", "ge"},   {u"ご", "go"},
    {u"さ", "sa"},   {u"し", "shi"},  {u"す", "su"},   {u"せ", "se"},   {u"そ", "so"},
    {u"ざ", "za"},   {u"じ", "ji"},   {u"ず", "zu"},   {u"ぜ", "ze"},   {u"ぞ", "zo"},
    {u"た", "ta"},   {u"ち", "chi"},  {u"つ", "tsu"},  {u"て", "te"},   {u"と", "to"},
    {u"だ", "da"},   {u"ぢ", "ji"},   {u"づ", "zu"},   {u"で", "de"},   {u"ど", "do"},
    {u"な", "na"},   {u"に", "ni"},   {u"ぬ", "nu"},   {u"ね", "ne"},   {u"の", "no"},
    {u"は", "ha"},   {u"ひ", "hi"},   {u"ふ", "fu"},   {u"へ", "he"},   {u"ほ", "ho"},
    {u"ば", "ba"},   {u"び", "bi"},   {u"ぶ", "bu"},   {u"べ", "be"},   {u"ぼ", "bo"},
    {u"ぱ", "pa"},   {u"ぴ", "pi"},   {u"ぷ", "pu"},   {u"ぺ", "pe"},   {u"ぽ", "po"},
    {u"ま", "ma"},   {u"み", "mi"},   {u"む", "mu"},   {u"め", "me"},   {u"も", "mo"},
    {u"や", "ya"},   {u"ゆ", "yu"},   {u"よ", "yo"},
    {u"ら", "ra"},   {u"り", "ri"},   {u"る", "ru"},   {u"れ", "re"},   {u"ろ", "ro"},
    {u"わ", "wa"},   {u"ゐ", "i"},    {u"ゑ", "e"},    {u"を", "o"},    {u"ん", "n"},
    {u"ぁ", "a"},    {u"ぃ", "i"},    {u"ぅ", "u"},    {u"ぇ", "e"},    {u"ぉ", "o"},
    {u"ゃ", "ya"},   {u"ゅ", "yu"},   {u"ょ", "yo"},   {u"ゎ", "wa"},   {u"ゕ", "ka"},
    {u"ゖ", "ke"},   {u"ゔ", "vu"},   {u"ヷ", "va"},   {u"ヸ", "vi"},   {u"ヹ", "ve"},
    {u"ヺ", "vo"},
    {u"きゃ", "kya"}, {u"きゅ", "kyu"}, {u"きょ", "kyo"}, {u"ぎゃ", "gya"}, {u"ぎゅ", "gyu"}, {u"ぎょ", "gyo"},
    {u"しゃ", "sha"}, {u"しゅ", "shu"}, {u"しょ", "sho"}, {u"じゃ", "ja"},  {u"じゅ", "ju"},  {u"じょ", "jo"},
    {u"ちゃ", "cha"}, {u"ちゅ", "chu"}, {u"ちょ", "cho"}, {u"ぢゃ", "ja"},  {u"ぢゅ", "ju"},  {u"ぢょ", "jo"},
    {u"にゃ", "nya"}, {u"にゅ", "nyu"}, {u"にょ", "nyo"}, {u"ひゃ", "hya"}, {u"ひゅ", "hyu"}, {u"ひょ", "hyo"},
    {u"びゃ", "bya"}, {u"びゅ", "byu"}, {u"びょ", "byo"}, {u"ぴゃ", "pya"}, {u"ぴゅ", "pyu"}, {u"ぴょ", "pyo"},
    {u"みゃ", "mya"}, {u"みゅ", "myu"}, {u"みょ", "myo"}, {u"りゃ", "rya"}, {u"りゅ", "ryu"}, {u"りょ", "ryo"},
    {u"しぇ", "she"}, {u"じぇ", "je"},  {u"ちぇ", "che"}, {u"いぇ", "ye"},
    {u"ふぁ", "fa"},  {u"ふぃ", "fi"},  {u"ふぇ", "fe"},  {u"ふぉ", "fo"},  {u"ふゅ", "fyu"},
    {u"てぃ", "ti"},  {u"でぃ", "di"},  {u"とぅ", "tu"},  {u"どぅ", "du"},  {u"てゅ", "tyu"}, {u"でゅ", "dyu"},
    {u"うぃ", "wi"},  {u"うぇ", "we"},  {u"うぉ", "wo"},
    {u"ゔぁ", "va"},  {u"ゔぃ", "vi"},  {u"ゔぇ", "ve"},  {u"ゔぉ", "vo"},  {u"ゔゅ", "vyu"},
    {u"つぁ", "tsa"}, {u"つぃ", "tsi"}, {u"つぇ", "tse"}, {u"つぉ", "tso"},
    {u"すぃ", "si"},  {u"ずぃ", "zi"},  {u"くぁ", "kwa"}, {u"くぃ", "kwi"}, {u"くぇ", "kwe"}, {u"くぉ", "kwo"},
    {u"ぐぁ", "gwa"},
};
// clang-format on

constexpr char32_t key(char16_t a, char16_t b = 0) { return (char32_t(a) << 16) | b; }

const std::unordered_map<char32_t, const char*>& table() {
    static const std::unordered_map<char32_t, const char*> map = [] {
        std::unordered_map<char32_t, const char*> m;
        for (const Entry& e : kTable) m.emplace(key(e.kana[0], e.kana[1]), e.romaji);
        return m;
    }();
    return map;
}

bool is_vowel(char c) { return c == 'a' || c == 'i' || c == 'u' || c == 'e' || c == 'o'; }

// Romaji for punctuation that the analyser marks as a symbol.
QString punctuation(const QString& surface) {
    static const std::unordered_map<char16_t, const char*> map = {
        {u'。', "."},  {u'、', ","}, {u'｡', "."},   {u'､', ","},   {u'「', "\""}, {u'」', "\""}, {u'『', "\""},
        {u'』', "\""}, {u'｢', "\""}, {u'｣', "\""},  {u'【', "["},  {u'】', "]"},  {u'〔', "("},  {u'〕', ")"},
        {u'〈', "<"},  {u'〉', ">"}, {u'《', "<<"}, {u'》', ">>"}, {u'〜', "~"},  {u'ー', "-"},  {u'ｰ', "-"},
    };
    QString out;
    for (QChar c : surface) {
        auto it = map.find(c.unicode());
        out += it != map.end() ? QString::fromLatin1(it->second) : QString(c).normalized(QString::NormalizationForm_KC);
    }
    return out;
}

bool ends_with_sokuon(const QString& s) { return s.endsWith(u'ッ') || s.endsWith(u'っ'); }

// The reading as spoken where the written kana is not: particle ハ, ヘ, ヲ
// (and こんにちハ) are said ワ, エ, オ. The spoken form also writes long vowels
// as ー, so only those three substitutions are taken from it.
QString spoken_kana(const Morpheme& m) {
    const QString& kana = m.reading_form;
    const QString& pron = m.pronunciation;
    if (pron.size() != kana.size() || pron == kana) return kana;
    QString out = kana;
    for (qsizetype i = 0; i < kana.size(); ++i) {
        const char16_t k = kana[i].unicode(), p = pron[i].unicode();
        if ((k == u'ハ' && p == u'ワ') || (k == u'ヘ' && p == u'エ') || (k == u'ヲ' && p == u'オ')) out[i] = pron[i];
    }
    return out;
}

const QStringList kHonorifics = {QStringLiteral("さん"), QStringLiteral("様"),   QStringLiteral("さま"),
                                 QStringLiteral("君"),   QStringLiteral("くん"), QStringLiteral("ちゃん"),
                                 QStringLiteral("殿"),   QStringLiteral("氏"),   QStringLiteral("先輩")};

}  // namespace

// Half-width katakana as full width (ｶﾞ as ガ), and the repeat marks ゝ ゞ ヽ ヾ
// written out (こゝろ as こころ, いすゞ as いすず).
QString plain_kana(const QString& kana) {
    QString out;
    out.reserve(kana.size());
    for (QChar c : kana) {
        const char16_t u = c.unicode();
        if (u >= 0xFF61 && u <= 0xFF9F) {
            out += QString(c).normalized(QString::NormalizationForm_KC);
            // A half-width voicing mark after its kana composes with it.
            if (out.size() >= 2 && (out.back().unicode() == 0x3099 || out.back().unicode() == 0x309A))
                out = out.normalized(QString::NormalizationForm_C);
            continue;
        }
        if ((u == u'ゝ' || u == u'ゞ' || u == u'ヽ' || u == u'ヾ') && !out.isEmpty()) {
            const QString base = QString(out.back()).normalized(QString::NormalizationForm_D).first(1);
            out += (u == u'ゞ' || u == u'ヾ') ? (base + QChar(0x3099)).normalized(QString::NormalizationForm_C) : base;
            continue;
        }
        out += c;
    }
    return out;
}

namespace {

// Hepburn for hiragana `h`. With `starts`, also where the romaji of each
// character of `h` begins (one more at the end for the whole length): the
// consonant a small tsu doubles is the tsu's (行っ|た: "it"|"ta"), and the
// apostrophe after ん belongs to the character it comes before.
QString hepburn(const QString& h, std::vector<qsizetype>* starts) {
    const auto& map = table();
    QString out;
    out.reserve(h.size() * 2);
    if (starts) starts->assign(std::size_t(h.size()) + 1, 0);
    bool sokuon = false;
    bool after_n = false;
    char last_vowel = 0;
    for (qsizetype i = 0; i < h.size(); ++i) {
        const char16_t c = h[i].unicode();
        if (starts) (*starts)[std::size_t(i)] = out.size();
        if (c == u'っ') {
            sokuon = true;
            after_n = false;
            continue;
        }
        if (c == u'ー') {
            // Long vowel mark: spell the vowel out again.
            if (last_vowel)
                out += QLatin1Char(last_vowel);
            else
                out += u'-';
            sokuon = after_n = false;
            continue;
        }
        const char* r = nullptr;
        const qsizetype at = i;
        if (i + 1 < h.size()) {
            auto it = map.find(key(c, h[i + 1].unicode()));
            if (it != map.end()) {
                r = it->second;
                ++i;
                if (starts) (*starts)[std::size_t(i)] = out.size();
            }
        }
        if (!r) {
            auto it = map.find(key(c));
            if (it != map.end()) r = it->second;
        }
        if (!r) {
            out += h[i];
            sokuon = after_n = false;
            last_vowel = 0;
            continue;
        }
        if (sokuon && !is_vowel(r[0]) && r[0] != 'n') {
            out += QLatin1Char(r[0] == 'c' ? 't' : r[0]);
            if (starts) (*starts)[std::size_t(at)] = (*starts)[std::size_t(i)] = out.size();
        }
        if (after_n && (is_vowel(r[0]) || r[0] == 'y')) out += u'\'';
        const QLatin1StringView romaji(r);
        out += romaji;
        sokuon = false;
        after_n = c == u'ん';
        const char end = romaji.back().toLatin1();
        last_vowel = (!after_n && is_vowel(end)) ? end : 0;
    }
    if (starts) starts->back() = out.size();
    return out;
}

const QString kVerb = QStringLiteral("動詞"), kAdjective = QStringLiteral("形容詞"), kAuxiliary = QStringLiteral("助動詞"),
              kParticle = QStringLiteral("助詞"), kPrefix = QStringLiteral("接頭辞"), kSuffix = QStringLiteral("接尾辞"),
              kNumeral = QStringLiteral("数詞"), kProperNoun = QStringLiteral("固有名詞");

bool is_inflecting(const QString& pos1) { return pos1 == kVerb || pos1 == kAdjective || pos1 == kAuxiliary; }

// The last unit of a word so far: what decides whether the next one goes on it.
struct WordEnd {
    QString pos1, pos2;
    QString source;  // the word's kana so far, or its text where it has none
};

// Whether a unit with `pos1`, `pos2` and `surface` goes on the word ending in `end`.
bool continues_word(const WordEnd& end, const QString& pos1, const QString& pos2, const QString& surface) {
    // A verb keeps its auxiliaries and て, で, ば.
    const bool verb = is_inflecting(end.pos1) &&
                      (pos1 == kAuxiliary || (pos1 == kParticle && pos2 == u"接続助詞" &&
                                               (surface == u"て" || surface == u"で" || surface == u"ば")));
    // The analyser splits numbers digit by digit.
    const bool number = pos2 == kNumeral && end.pos2 == kNumeral;
    // A prefix and a suffix are part of their word (okane, nihonjin); a
    // suffix after a number written in digits stays apart (2 dai).
    const bool affix = end.pos1 == kPrefix || (pos1 == kSuffix && contains_japanese(end.source));
    return verb || number || affix || ends_with_sokuon(end.source);
}

// Whether a word is a name, after which an honorific keeps its hyphen
// (Tanaka-san); after other words it is part of the word (ojiisan, minasan).
bool is_name(const WordEnd& end, const QString& surface) {
    if (end.pos2 == kProperNoun) return true;
    if (surface.isEmpty()) return false;
    for (QChar c : surface)
        if (c.unicode() < 0x30A1 || c.unicode() > 0x30FC) return false;  // katakana, ー included
    return true;
}

}  // namespace

QString kana_to_hepburn(const QString& kana) { return hepburn(detail::katakana_to_hiragana(plain_kana(kana)), nullptr); }

QList<RomajiSegment> RomajiConverter::convert(const QString& text) const {
    QList<RomajiSegment> out;
    if (text.isEmpty()) return out;

    struct Group {
        QString text;
        WordEnd end;          // source: kana, or the word as written where it has no reading
        QString last_surface;
        bool open = false;    // holds only opening brackets so far
        bool closed = false;  // ended by punctuation
    } group;
    QString lead;  // white space before the first segment
    auto flush = [&] {
        if (group.text.isEmpty()) return;
        out.append(RomajiSegment{group.text, kana_to_hepburn(group.end.source)});
        group = Group{};
    };
    auto start = [&](const QString& surface) {
        flush();
        group.text = lead + surface;
        lead.clear();
    };

    for (const Morpheme& m : analyzer_.analyze(text)) {
        const QString pos1 = m.part_of_speech.value(0);
        const QString pos2 = m.part_of_speech.value(1);
        if (pos1 == u"空白" || (pos1 == u"補助記号" && (m.surface == u"・" || m.surface == u"･"))) {
            // Only separates words.
            flush();
            if (!out.isEmpty())
                out.last().text += m.surface;
            else
                lead += m.surface;
            continue;
        }
        if (pos1 == u"補助記号") {
            const QString p = punctuation(m.surface);
            if (pos2 == u"括弧開") {
                start(m.surface);
                group.end.source = p;
                group.open = true;
            } else if (pos2 == u"句点" || pos2 == u"読点" || pos2 == u"括弧閉") {
                if (group.text.isEmpty() && !out.isEmpty()) {
                    out.last().text += m.surface;
                    out.last().hepburn += p;
                    continue;
                }
                if (group.text.isEmpty())
                    start(m.surface);
                else
                    group.text += m.surface;
                group.end.source += p;
                group.closed = true;
            } else {
                start(m.surface);
                group.end.source = p;
                flush();
            }
            continue;
        }
        // A set phrase joined into one unit is written word by word
        // (arigatou gozaimasu), each word as it reads alone.
        if (const QStringList words = detail::set_phrase_words(m.surface); words.size() > 1 && !group.open) {
            flush();
            for (const QString& word : words) {
                RomajiSegment segment{lead + word, QString()};
                lead.clear();
                for (const RomajiSegment& part : convert(word)) segment.hepburn += part.hepburn;
                out.append(segment);
            }
            continue;
        }
        const QString literal = m.surface.normalized(QString::NormalizationForm_KC);
        const QString source = (m.reading_form.isEmpty() || !contains_japanese(literal)) ? literal : spoken_kana(m);
        // The parts of one dictionary word are one word (nihongo, tanjoubi).
        const bool attach = !group.text.isEmpty() && !group.closed &&
                            (group.open || m.continues_word || continues_word(group.end, pos1, pos2, m.surface));
        if (attach)
            group.text += m.surface;
        else
            start(m.surface);
        if (attach && pos1 == kSuffix && kHonorifics.contains(m.surface) && is_name(group.end, group.last_surface))
            group.end.source += u'-';
        group.end.source += source;
        group.end.pos1 = pos1;
        group.end.pos2 = pos2;
        group.last_surface = m.surface;
        group.open = false;
    }
    flush();
    if (!lead.isEmpty()) out.append(RomajiSegment{lead, QString()});
    return out;
}

namespace {

// A token's kana as said (particle は as わ), or its text where it has none.
QString spoken_source(const Token& t) {
    const QString literal = t.surface.normalized(QString::NormalizationForm_KC);
    if (t.reading.isEmpty() || !contains_japanese(literal)) return literal;
    if (t.part_of_speech == kParticle) {
        if (t.surface == u"は") return QStringLiteral("わ");
        if (t.surface == u"へ") return QStringLiteral("え");
    }
    return t.reading;
}

WordEnd word_end(const Token& t) { return WordEnd{t.part_of_speech, t.sudachi_pos.value(1), spoken_source(t)}; }

bool goes_on(const Token& before, const Token& t) {
    return continues_word(word_end(before), t.part_of_speech, t.sudachi_pos.value(1), t.surface);
}

}  // namespace

QString piece_romaji(const QList<Token>& tokens, qsizetype i, const Analyzer& analyzer) {
    if (i < 0 || i >= tokens.size()) return QString();
    const Token& token = tokens[i];
    if (!detail::set_phrase_words(token.surface).isEmpty()) {
        QStringList words;
        for (const RomajiSegment& s : RomajiConverter(analyzer).convert(token.surface)) words.append(s.hepburn);
        return words.join(u' ').trimmed();
    }
    qsizetype first = i, end = i + 1;
    while (first > 0 && goes_on(tokens[first - 1], tokens[first])) --first;
    while (end < tokens.size() && goes_on(tokens[end - 1], tokens[end])) ++end;
    // The word's kana, each piece's own from `cut[k - first]`.
    QString kana;
    std::vector<qsizetype> cut;
    for (qsizetype k = first; k < end; ++k) {
        cut.push_back(kana.size());
        kana += detail::katakana_to_hiragana(plain_kana(spoken_source(tokens[k])));
    }
    cut.push_back(kana.size());
    std::vector<qsizetype> starts;
    const QString word = hepburn(kana, &starts);
    const qsizetype from = starts[std::size_t(cut[std::size_t(i - first)])];
    const qsizetype to = starts[std::size_t(cut[std::size_t(i - first + 1)])];
    QString piece = word.sliced(from, to - from);
    // Between two pieces the hyphen already keeps ん apart from the vowel.
    if (i > first && piece.startsWith(u'\'')) piece.remove(0, 1);
    if (i + 1 < end) piece += u'-';
    return piece;
}

QString piece_romaji(const QList<Token>& tokens, qsizetype i) { return piece_romaji(tokens, i, default_analyzer()); }

}  // namespace sorvane::language
