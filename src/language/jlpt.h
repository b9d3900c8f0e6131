#pragma once

#include <QHash>
#include <QString>
#include <array>
#include <optional>

#include "core/build_once.h"

// JLPT level of a word, from the five word lists installed with the program.
namespace sorvane::language {

// File stems of the lists, easiest first; also the order they are read in.
inline constexpr std::array<const char*, 5> LEVELS = {"n5", "n4", "n3", "n2", "n1"};

// Text (a word or a reading, exactly as listed) to its easiest level, "N5".."N1".
using JlptLevelMap = QHash<QString, QString>;

// data/jlpt under the installation folder.
QString jlpt_data_dir();

// Whether any of the lists is installed: without them no word has a level.
bool jlpt_lists_installed();

// The level of `word`, else of `reading` when given and non-empty, else none.
// Reads the lists on the first call of the process; safe from any thread.
std::optional<QString> get_level(const QString& word, const std::optional<QString>& reading = std::nullopt);

namespace detail {
// The whole level map of the installed lists (the self-test checks it loaded).
const JlptLevelMap& levels_by_word();
}  // namespace detail

// The level map over one folder of lists, built once on first use. A build
// that fails (a list that cannot be read or is not UTF-8) keeps nothing and
// throws; the next call tries again.
class JlptLevels {
public:
    explicit JlptLevels(QString data_dir);

    const JlptLevelMap& levels_by_word();
    std::optional<QString> get_level(const QString& word, const std::optional<QString>& reading = std::nullopt);

private:
    QString data_dir_;
    core::BuildOnce<JlptLevelMap> map_;
};

}  // namespace sorvane::language
