#include "language/pitch_accent.h"

#include "language/jputil.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtGlobal>
#include <algorithm>

#include "core/paths.h"

namespace sorvane::language {
namespace {

bool merges_into_previous_mora(char32_t c) {
    switch (c) {
        case U'ぁ':
        case U'ぃ':
        case U'ぅ':
        case U'ぇ':
        case U'ぉ':
        case U'ゃ':
        case U'ゅ':
        case U'ょ':
        case U'ァ':
        case U'ィ':
        case U'ゥ':
        case U'ェ':
        case U'ォ':
        case U'ャ':
        case U'ュ':
        case U'ョ':
            return true;
        default:
            return false;
    }
}

// A slot's pattern that stands for "see the side table".
constexpr int kPatternAside = -0x8000;

// TAB cannot occur inside a field, so it keeps the pair apart in one key.
QString table_key(const QString& word, const QString& reading) { return word + u'\t' + reading; }

// The list as text. Pitch is optional on a card, so a list that cannot be
// read counts as missing and a line that is not UTF-8 is left out; either
// is said once, when the list is read.
QString read_list(const QString& path) {
    QFile file(path);
    QByteArray bytes;
    if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        qWarning().noquote() << "The pitch list" << path << "cannot be read (" + file.errorString() +
                                    "); words are shown without pitch.";
        return {};
    }
    // Stateless: a sequence cut off at the end is an error, not held back.
    // Without ConvertInitialBom the decoder skips a mark at the start.
    QStringDecoder whole(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = whole.decode(bytes);
    if (!whole.hasError()) return text;

    text.clear();
    qsizetype skipped = 0;
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) end = bytes.size();
        QStringDecoder line(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString decoded = line.decode(QByteArrayView(bytes).sliced(start, end - start));
        if (line.hasError())
            ++skipped;
        else
            text += decoded + u'\n';
        start = end + 1;
    }
    qWarning().noquote() << "The pitch list" << path << "has" << skipped
                         << "lines that are not UTF-8 text; they were left out.";
    return text;
}

PitchTable& installed_table() {
    // Never destroyed, so a worker still looking up at exit finds it whole.
    static PitchTable* table = new PitchTable(pitch_data_path());
    return *table;
}

}  // namespace

QString pitch_data_path() { return core::app_root_file(QStringLiteral("data/pitch/accents.txt")); }

core::Json to_json(const PitchDisplay& display) {
    core::Json mora = core::Json::array();
    for (const QString& m : display.mora) mora.push_back(core::to_std(m));
    core::Json levels = core::Json::array();
    for (const bool high : display.levels) levels.push_back(high);
    core::Json out = core::Json::object();
    out["mora"] = std::move(mora);
    out["levels"] = std::move(levels);
    out["pattern"] = display.pattern;
    out["odaka"] = display.odaka;
    return out;
}

QStringList split_mora(const QString& reading) {
    QStringList mora;
    for (const char32_t c : reading.toUcs4()) {
        const QString text = QString::fromUcs4(&c, 1);
        if (merges_into_previous_mora(c) && !mora.isEmpty())
            mora.last().append(text);
        else
            mora.append(text);
    }
    return mora;
}

QString describe_pattern(int pattern, int n_mora) {
    if (pattern == 0) return QStringLiteral(u"Heiban — starts low, rises, and stays high (no drop).");
    if (pattern == 1) return QStringLiteral(u"Atamadaka — starts high, drops immediately after the first mora.");
    if (pattern == n_mora)
        return QStringLiteral(u"Odaka — stays high through the whole word, drops right after (mora %1).").arg(pattern);
    return QStringLiteral(u"Nakadaka — rises, then drops after mora %1.").arg(pattern);
}

namespace detail {
QList<bool> mora_levels(int n_mora, int pattern) {
    QList<bool> levels;
    if (n_mora <= 0) return levels;
    levels.reserve(n_mora);
    if (pattern == 0) {
        // A lone heiban mora rises into whatever follows it.
        levels.append(n_mora == 1);
        for (int i = 2; i <= n_mora; ++i) levels.append(true);
    } else if (pattern == 1) {
        levels.append(true);
        for (int i = 2; i <= n_mora; ++i) levels.append(false);
    } else {
        levels.append(false);
        for (int i = 2; i <= n_mora; ++i) levels.append(i <= pattern);
    }
    return levels;
}
}  // namespace detail

std::optional<int> get_pattern(const QString& word, const QString& reading) {
    return installed_table().get_pattern(word, reading);
}

void preload_pitch_table() { installed_table().load(); }

std::optional<PitchDisplay> get_pitch_display(const QString& word, const QString& reading) {
    return installed_table().get_pitch_display(word, reading);
}

PitchTable::PitchTable(QString path) : path_(std::move(path)) {}

const PitchTable::Patterns& PitchTable::patterns() {
    return patterns_.get([this] {
        Patterns table;
        if (!QFileInfo::exists(path_)) return table;
        const QString text = read_list(path_);
        table.keys.reserve(text.size());  // each key is a line cut short: never more than the text
        table.sorted_keys.reserve(std::size_t(text.size() / 20));
        const QStringView all(text);
        qsizetype start = 0;
        while (start < all.size()) {
            qsizetype end = start;
            while (end < all.size() && all[end] != u'\n' && all[end] != u'\r') ++end;
            const QStringView line = all.sliced(start, end - start);
            // Past the line end: LF, CR or CR LF.
            start = end;
            if (start < all.size()) {
                const bool crlf = all[start] == u'\r' && start + 1 < all.size() && all[start + 1] == u'\n';
                start += crlf ? 2 : 1;
            }

            // Exactly three TAB-separated fields: word, reading, patterns.
            const qsizetype tab1 = line.indexOf(u'\t');
            const qsizetype tab2 = tab1 < 0 ? -1 : line.indexOf(u'\t', tab1 + 1);
            if (tab2 < 0 || line.indexOf(u'\t', tab2 + 1) >= 0) continue;
            QStringView patterns = line.sliced(tab2 + 1);
            if (const qsizetype comma = patterns.indexOf(u','); comma >= 0) patterns = patterns.first(comma);
            bool ok = false;
            const int pattern = patterns.trimmed().toInt(&ok);
            if (!ok) continue;
            const QStringView key = line.first(tab2);  // "word\treading"
            // Values no slot holds go to the side table, where the first line
            // of a key wins as it does among the sorted_keys.
            const bool long_key = key.size() > 0xFFFF;
            const bool big_pattern = pattern <= kPatternAside || pattern > 0x7FFF;
            if ((long_key || big_pattern) && !table.oversized.contains(key.toString()))
                table.oversized.insert(key.toString(), pattern);
            if (long_key) continue;
            table.sorted_keys.push_back(
                {quint32(table.keys.size()), quint16(key.size()), qint16(big_pattern ? kPatternAside : pattern)});
            table.keys.append(key);
        }
        const QString& keys = table.keys;
        auto key_of = [&keys](const Patterns::Slot& s) { return QStringView(keys).sliced(s.offset, s.length); };
        // Stable, so that of equal keys the first line's stays first and is kept.
        std::stable_sort(table.sorted_keys.begin(), table.sorted_keys.end(),
                         [&](const Patterns::Slot& a, const Patterns::Slot& b) {
                             return key_of(a) < key_of(b);
                         });
        table.sorted_keys.erase(std::unique(table.sorted_keys.begin(), table.sorted_keys.end(),
                                      [&](const Patterns::Slot& a, const Patterns::Slot& b) {
                                          return key_of(a) == key_of(b);
                                      }),
                          table.sorted_keys.end());
        table.sorted_keys.shrink_to_fit();
        table.keys.squeeze();
        return table;
    });
}

std::optional<int> PitchTable::find(const Patterns& table, const QString& key) {
    const QStringView wanted(key);
    const QStringView keys(table.keys);
    auto it = std::lower_bound(
        table.sorted_keys.begin(), table.sorted_keys.end(), wanted,
        [keys](const Patterns::Slot& s, QStringView k) { return keys.sliced(s.offset, s.length) < k; });
    if (it != table.sorted_keys.end() && keys.sliced(it->offset, it->length) == wanted && it->pattern != kPatternAside)
        return it->pattern;
    if (auto aside = table.oversized.constFind(key); aside != table.oversized.cend()) return *aside;
    return std::nullopt;
}

std::optional<int> PitchTable::get_pattern(const QString& word, const QString& reading) {
    const Patterns& table = patterns();
    if (auto found = find(table, table_key(word, reading))) return found;
    // The entry written in kana only is the same word only when the word has
    // no kanji; otherwise it is a homophone (買う read かい is not 貝).
    if (contains_kanji(word)) return std::nullopt;
    return find(table, table_key(reading, reading));
}

std::optional<PitchDisplay> PitchTable::get_pitch_display(const QString& word, const QString& reading) {
    const std::optional<int> pattern = get_pattern(word, reading);
    if (!pattern) return std::nullopt;
    PitchDisplay display;
    display.mora = split_mora(reading);
    if (display.mora.isEmpty()) return std::nullopt;
    const int n = static_cast<int>(display.mora.size());
    display.levels = detail::mora_levels(n, *pattern);
    display.pattern = *pattern;
    display.odaka = *pattern == n;
    return display;
}

}  // namespace sorvane::language
