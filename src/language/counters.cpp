#include "language/counters.h"

#include <array>
#include <string_view>

namespace sorvane::language::detail {

namespace {

// How a counter's first sound and the numeral's last change together.
enum class Kind {
    HB,     // は-row, voiced after ん (本 さんぼん), half-voiced after っ (いっぽん)
    HP,     // は-row, half-voiced after ん and っ (分 さんぷん, いっぷん)
    K,      // か-row: いっかい, ろっかい, はっかい, じゅっかい, ひゃっかい
    KG,     // か-row voiced after さん, なん (階 さんがい)
    S,      // さ-row: いっさつ, はっさつ, じゅっさつ
    SZ,     // さ-row voiced after さん, なん, せん (足 さんぞく)
    T,      // た-row: いっとう, はっとう, じゅっとう
    Person, // 人: ひとり, ふたり, よにん
    Hour,   // 時: よじ, しちじ, くじ
    Month,  // 月 as がつ: しがつ, しちがつ, くがつ
    Yo,     // 年, 円: よねん, よえん
    Day,    // 日: ふつか … とおか, はつか, じゅうよっか
};

struct Counter {
    std::u16string_view surface;
    Kind kind;
};

constexpr std::array<Counter, 67> kCounters{{
    {u"本", Kind::HB},     {u"匹", Kind::HB},     {u"杯", Kind::HB},     {u"分", Kind::HP},
    {u"泊", Kind::HP},     {u"発", Kind::HP},     {u"票", Kind::HP},     {u"遍", Kind::HP},
    {u"編", Kind::HP},     {u"歩", Kind::HP},     {u"品", Kind::HP},     {u"版", Kind::HP},
    {u"敗", Kind::HP},     {u"回", Kind::K},      {u"個", Kind::K},      {u"課", Kind::K},
    {u"ヶ月", Kind::K},    {u"か月", Kind::K},    {u"カ月", Kind::K},    {u"ケ月", Kind::K},
    {u"ヵ月", Kind::K},    {u"箇月", Kind::K},    {u"巻", Kind::K},      {u"曲", Kind::K},
    {u"件", Kind::K},      {u"缶", Kind::K},      {u"校", Kind::K},      {u"区", Kind::K},
    {u"機", Kind::K},      {u"基", Kind::K},      {u"期", Kind::K},      {u"級", Kind::K},
    {u"箇所", Kind::K},    {u"ヶ所", Kind::K},    {u"か所", Kind::K},    {u"カ所", Kind::K},
    {u"ヵ所", Kind::K},    {u"階", Kind::KG},     {u"軒", Kind::KG},     {u"冊", Kind::S},
    {u"歳", Kind::S},      {u"才", Kind::S},      {u"隻", Kind::S},      {u"週", Kind::S},
    {u"週間", Kind::S},    {u"周", Kind::S},      {u"席", Kind::S},      {u"社", Kind::S},
    {u"章", Kind::S},      {u"種", Kind::S},      {u"種類", Kind::S},    {u"勝", Kind::S},
    {u"世紀", Kind::S},    {u"足", Kind::SZ},     {u"頭", Kind::T},      {u"通", Kind::T},
    {u"点", Kind::T},      {u"着", Kind::T},      {u"丁", Kind::T},      {u"等", Kind::T},
    {u"人", Kind::Person}, {u"時", Kind::Hour},   {u"時間", Kind::Hour},   {u"月", Kind::Month},  {u"年", Kind::Yo},
    {u"円", Kind::Yo},     {u"日", Kind::Day},
}};

const Counter* find_counter(QStringView surface) {
    const std::u16string_view s(reinterpret_cast<const char16_t*>(surface.utf16()), std::size_t(surface.size()));
    for (const Counter& c : kCounters)
        if (c.surface == s) return &c;
    return nullptr;
}

// A kana moved along its row by `step` code points: は+1 = ば, は+2 = ぱ.
QString shifted_first(const QString& reading, int step) {
    if (reading.isEmpty()) return reading;
    QString out = reading;
    out[0] = QChar(char16_t(out[0].unicode() + step));
    return out;
}

bool starts_in_row(const QString& reading, char16_t first, char16_t last, int stride) {
    if (reading.isEmpty()) return false;
    const char16_t c = reading[0].unicode();
    return c >= first && c <= last && (c - first) % stride == 0;
}
// か き く け こ, さ し す せ そ, た ち つ て と (plain, not voiced).
bool k_row(const QString& r) { return starts_in_row(r, u'か', u'こ', 2); }
bool s_row(const QString& r) { return starts_in_row(r, u'さ', u'そ', 2); }
bool t_row(const QString& r) {
    if (r.isEmpty()) return false;
    const char16_t c = r[0].unicode();
    return c == u'た' || c == u'ち' || c == u'つ' || c == u'て' || c == u'と';
}
bool h_row(const QString& r) { return starts_in_row(r, u'は', u'ほ', 3); }

// The numeral's last sound cut short (いち → いっ) before a counter that asks for it.
void geminate(QString& numeral, bool six_and_hundred) {
    struct Cut {
        std::u16string_view from, to;
        bool only_k_h;
    };
    static constexpr Cut kCuts[] = {
        {u"いち", u"いっ", false}, {u"はち", u"はっ", false}, {u"じゅう", u"じゅっ", false},
        {u"ろく", u"ろっ", true},  {u"ひゃく", u"ひゃっ", true},
    };
    for (const Cut& c : kCuts) {
        const QString from = QString::fromUtf16(c.from.data(), qsizetype(c.from.size()));
        if (!numeral.endsWith(from) || (c.only_k_h && !six_and_hundred)) continue;
        numeral.chop(from.size());
        numeral += QString::fromUtf16(c.to.data(), qsizetype(c.to.size()));
        return;
    }
}

// Replaces the numeral's ending `from` by `to`; false when it does not end so.
bool swap_end(QString& numeral, const char16_t* from, const char16_t* to) {
    const QString f = QString::fromUtf16(from);
    if (!numeral.endsWith(f)) return false;
    numeral.chop(f.size());
    numeral += QString::fromUtf16(to);
    return true;
}

constexpr std::array<const char16_t*, 10> kDigits{u"ぜろ", u"いち", u"に", u"さん", u"よん",
                                                  u"ご",   u"ろく", u"なな", u"はち", u"きゅう"};

// One to 9,999, as read before 万 and the like.
QString read_group(int n) {
    QString out;
    const int thousands = n / 1000, hundreds = n / 100 % 10, tens = n / 10 % 10, ones = n % 10;
    if (thousands == 1) out += QStringView(u"せん");
    else if (thousands == 3) out += QStringView(u"さんぜん");
    else if (thousands == 8) out += QStringView(u"はっせん");
    else if (thousands > 0) out += QString::fromUtf16(kDigits[std::size_t(thousands)]) + QString::fromUtf16(u"せん");
    if (hundreds == 1) out += QStringView(u"ひゃく");
    else if (hundreds == 3) out += QStringView(u"さんびゃく");
    else if (hundreds == 6) out += QStringView(u"ろっぴゃく");
    else if (hundreds == 8) out += QStringView(u"はっぴゃく");
    else if (hundreds > 0) out += QString::fromUtf16(kDigits[std::size_t(hundreds)]) + QString::fromUtf16(u"ひゃく");
    if (tens == 1) out += QStringView(u"じゅう");
    else if (tens > 0) out += QString::fromUtf16(kDigits[std::size_t(tens)]) + QString::fromUtf16(u"じゅう");
    if (ones > 0) out += QString::fromUtf16(kDigits[std::size_t(ones)]);
    return out;
}

}  // namespace

QString number_kana(QStringView digits) {
    QString whole, fraction;
    bool point = false;
    qsizetype since_comma = -1;  // digits since the last thousands comma; -1 before one
    for (QChar c : digits) {
        char16_t u = c.unicode();
        if (u >= u'０' && u <= u'９') u = char16_t(u - u'０' + u'0');
        if (u == u'，' || u == u',') {
            // Only commas between thousands make one number (5,6 is two).
            if (point || (since_comma >= 0 && since_comma != 3) || whole.isEmpty() || (whole.size() > 3 && since_comma < 0))
                return QString();
            since_comma = 0;
            continue;
        }
        if (since_comma >= 0 && !point && u != u'．' && u != u'.') ++since_comma;
        if (u == u'．' || u == u'.') {
            if (point) return QString();
            point = true;
            continue;
        }
        if (u < u'0' || u > u'9') return QString();
        (point ? fraction : whole) += QChar(u);
    }
    if (whole.isEmpty() || whole.size() > 16 || (since_comma >= 0 && since_comma != 3)) return QString();
    QString out;
    if (whole.size() > 1 && whole[0] == u'0') {
        for (QChar c : whole) out += QString::fromUtf16(kDigits[std::size_t(c.unicode() - u'0')]);
    } else if (whole == u"0") {
        out = QStringLiteral("ぜろ");
    } else {
        static constexpr const char16_t* kUnits[] = {u"", u"まん", u"おく", u"ちょう"};
        for (int g = int((whole.size() + 3) / 4) - 1; g >= 0; --g) {
            const qsizetype end = whole.size() - qsizetype(g) * 4;
            const int n = whole.mid(std::max<qsizetype>(0, end - 4), std::min<qsizetype>(4, end)).toInt();
            if (n == 0) continue;
            QString group = read_group(n);
            if (g > 0 && n == 1) group = QStringLiteral("いち");
            if (g > 0 && n % 1000 == 0 && n / 1000 == 1) group = QStringLiteral("いっせん");
            out += group + QString::fromUtf16(kUnits[g]);
        }
    }
    if (point) {
        if (fraction.isEmpty()) return QString();
        out += QStringView(u"てん");
        for (QChar c : fraction) out += QString::fromUtf16(kDigits[std::size_t(c.unicode() - u'0')]);
    }
    return out;
}

bool known_counter(QStringView surface) { return find_counter(surface) != nullptr; }

bool read_with_counter(QString& numeral, QString& counter, QStringView counter_surface) {
    const Counter* found = find_counter(counter_surface);
    if (!found || numeral.isEmpty() || counter.isEmpty()) return false;
    // The analyser may give both already changed (じっ ぴき): start from their plain sounds.
    if (!swap_end(numeral, u"いっ", u"いち") && !swap_end(numeral, u"ろっ", u"ろく") && !swap_end(numeral, u"はっ", u"はち") &&
        !swap_end(numeral, u"じゅっ", u"じゅう") && !swap_end(numeral, u"じっ", u"じゅう"))
        swap_end(numeral, u"ひゃっ", u"ひゃく");
    // 四 after another time word (朝四時, 午前四時) comes read し; with a
    // counter it is said as alone: よじ, よにん, よっか, しがつ.
    swap_end(numeral, u"し", u"よん");
    const bool plain_first = found->kind == Kind::HB || found->kind == Kind::HP || found->kind == Kind::K ||
                             found->kind == Kind::KG || found->kind == Kind::S || found->kind == Kind::SZ ||
                             found->kind == Kind::T;
    if (plain_first) {
        const QString decomposed = counter.first(1).normalized(QString::NormalizationForm_D);
        if (decomposed.size() == 2) counter = decomposed.first(1) + counter.sliced(1);
    }
    switch (found->kind) {
    case Kind::Person:
        if (numeral == u"いち" && counter == u"にん") numeral = QStringLiteral("ひと"), counter = QStringLiteral("り");
        else if (numeral == u"に" && counter == u"にん") numeral = QStringLiteral("ふた"), counter = QStringLiteral("り");
        else if (counter == u"にん") swap_end(numeral, u"よん", u"よ");
        return true;
    case Kind::Hour:
        if (counter.startsWith(u'じ') && !swap_end(numeral, u"よん", u"よ") && !swap_end(numeral, u"なな", u"しち"))
            swap_end(numeral, u"きゅう", u"く");
        return true;
    case Kind::Month:
        if (counter == u"がつ" && !swap_end(numeral, u"よん", u"し") && !swap_end(numeral, u"なな", u"しち"))
            swap_end(numeral, u"きゅう", u"く");
        return true;
    case Kind::Yo:
        swap_end(numeral, u"よん", u"よ");
        return true;
    case Kind::Day: {
        if (counter != u"にち" && counter != u"か") return true;
        struct Date {
            const char16_t *numeral, *said;
        };
        static constexpr Date kDates[] = {{u"に", u"ふつ"},     {u"さん", u"みっ"},   {u"よん", u"よっ"},
                                          {u"ご", u"いつ"},     {u"ろく", u"むい"},   {u"なな", u"なの"},
                                          {u"しち", u"なの"},   {u"はち", u"よう"},   {u"きゅう", u"ここの"},
                                          {u"じゅう", u"とお"}, {u"にじゅう", u"はつ"}};
        for (const Date& d : kDates)
            if (numeral == QString::fromUtf16(d.numeral)) {
                numeral = QString::fromUtf16(d.said);
                counter = QStringLiteral("か");
                return true;
            }
        if (numeral.endsWith(QStringView(u"じゅうよん"))) {
            swap_end(numeral, u"よん", u"よっ");
            counter = QStringLiteral("か");
            return true;
        }
        // A numeral read as a date already (四 as よっ) keeps it; any other
        // takes にち (11日 じゅういちにち, not the analyser's か after a digit).
        for (const Date& d : kDates)
            if (numeral == QString::fromUtf16(d.said)) return true;
        counter = QStringLiteral("にち");
        return true;
    }
    case Kind::HB:
    case Kind::HP:
        if (!h_row(counter)) return true;
        geminate(numeral, true);
        if (numeral.endsWith(u'っ')) counter = shifted_first(counter, 2);
        else if (numeral.endsWith(u'ん') && (found->kind == Kind::HP || !numeral.endsWith(QStringView(u"よん"))))
            counter = shifted_first(counter, found->kind == Kind::HP ? 2 : 1);
        return true;
    case Kind::K:
    case Kind::KG:
        if (!k_row(counter)) return true;
        geminate(numeral, true);
        if (found->kind == Kind::KG && (numeral.endsWith(QStringView(u"さん")) || numeral.endsWith(QStringView(u"なん"))))
            counter = shifted_first(counter, 1);
        return true;
    case Kind::S:
    case Kind::SZ:
        if (!s_row(counter)) return true;
        geminate(numeral, false);
        if (found->kind == Kind::SZ &&
            (numeral.endsWith(QStringView(u"さん")) || numeral.endsWith(QStringView(u"なん")) || numeral.endsWith(QStringView(u"せん"))))
            counter = shifted_first(counter, 1);
        return true;
    case Kind::T:
        if (t_row(counter)) geminate(numeral, false);
        return true;
    }
    return false;
}

}  // namespace sorvane::language::detail
