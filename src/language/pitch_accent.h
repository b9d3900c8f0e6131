#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/build_once.h"
#include "core/json.h"

// Pitch accent of a word: the table from data/pitch/accents.txt, mora
// splitting, the high/low level of each mora and a one-line description.
//
// A pattern number is the mora after which the pitch falls: 0 heiban (no
// fall), 1 atamadaka, 2..n-1 nakadaka, n odaka (the fall shows only on what
// follows the word).
namespace sorvane::language {

// What the browser extension receives for a word: the mora of its reading,
// one level per mora (true is high), the pattern and whether it is odaka.
struct PitchDisplay {
    QStringList mora;
    QList<bool> levels;
    int pattern = 0;
    bool odaka = false;

    bool operator==(const PitchDisplay&) const = default;
};

// {"mora", "levels", "pattern", "odaka"} in that order.
core::Json to_json(const PitchDisplay& display);

// data/pitch/accents.txt under the installation folder.
QString pitch_data_path();

// The reading cut into mora: a small ぁぃぅぇぉゃゅょ (or katakana twin) joins
// the mora before it; っ, ゎ, ヵ, ヶ and ー each count as a mora of their own.
QStringList split_mora(const QString& reading);

// One line of English for a tooltip.
QString describe_pattern(int pattern, int n_mora);

// Pattern of (word, reading), else, for a word without kanji, of (reading,
// reading) for words the list writes in kana only, else none. Reads the installed list on the first call
// of the process; safe from any thread.
std::optional<int> get_pattern(const QString& word, const QString& reading);

// Reads the installed list now when it was not read yet.
void preload_pitch_table();

// The display record, or none without a pattern or with an empty reading.
std::optional<PitchDisplay> get_pitch_display(const QString& word, const QString& reading);

namespace detail {
// High (true) or low per mora; exactly n_mora entries, none for n_mora <= 0.
QList<bool> mora_levels(int n_mora, int pattern);
}  // namespace detail

// The pitch table over one list file, read once on first use. A missing or
// unreadable file gives an empty table for good; lines that are not UTF-8
// are left out. Both are logged once; nothing here throws for the file.
//
// The list holds some 350,000 lines, so the table keeps every key's text back
// to back in one string with a sorted array of small slots over it.
class PitchTable {
public:
    explicit PitchTable(QString path);

    std::optional<int> get_pattern(const QString& word, const QString& reading);
    std::optional<PitchDisplay> get_pitch_display(const QString& word, const QString& reading);
    // Reads the list now when it was not read yet.
    void load() { patterns(); }

private:
    struct Patterns {
        struct Slot {
            quint32 offset;  // of the key "word\treading" in keys
            quint16 length;
            qint16 pattern;
        };
        QString keys;
        std::vector<Slot> sorted_keys;  // by key text, one per key
        QHash<QString, int> oversized;  // keys or patterns too large for a slot
    };
    const Patterns& patterns();
    static std::optional<int> find(const Patterns& table, const QString& key);

    QString path_;
    core::BuildOnce<Patterns> patterns_;
};

}  // namespace sorvane::language
