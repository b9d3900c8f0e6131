#include "language/pitch_accent.h"

#include "language/jputil.h"

#include <QFileInfo>

#include "core/paths.h"
#include "core/text_file.h"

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

// TAB cannot occur inside a field, so it keeps the pair apart in one key.
QString table_key(const QString& word, const QString& reading) { return word + u'\t' + reading; }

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

std::optional<PitchDisplay> get_pitch_display(const QString& word, const QString& reading) {
    return installed_table().get_pitch_display(word, reading);
}

PitchTable::PitchTable(QString path) : path_(std::move(path)) {}

const PitchTable::Patterns& PitchTable::patterns() {
    return patterns_.get([this] {
        Patterns table;
        if (!QFileInfo::exists(path_)) return table;
        const QString text = core::read_utf8_file(path_);
        table.reserve(text.size() / 24);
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
            const QString key = line.first(tab2).toString();  // "word\treading"
            if (table.contains(key)) continue;
            QStringView patterns = line.sliced(tab2 + 1);
            if (const qsizetype comma = patterns.indexOf(u','); comma >= 0) patterns = patterns.first(comma);
            bool ok = false;
            const int pattern = patterns.trimmed().toInt(&ok);
            if (!ok) continue;
            table.insert(key, pattern);
        }
        return table;
    });
}

std::optional<int> PitchTable::get_pattern(const QString& word, const QString& reading) {
    const Patterns& table = patterns();
    if (auto it = table.constFind(table_key(word, reading)); it != table.cend()) return *it;
    // The entry written in kana only is the same word only when the word has
    // no kanji; otherwise it is a homophone (買う read かい is not 貝).
    if (contains_kanji(word)) return std::nullopt;
    if (auto it = table.constFind(table_key(reading, reading)); it != table.cend()) return *it;
    return std::nullopt;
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
