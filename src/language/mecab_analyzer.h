#pragma once

#include <QString>
#include <cstddef>
#include <memory>
#include <string_view>

#include "language/tokenizer.h"

// The morphological analyser backend: MeCab over Debian's UniDic build.
namespace sorvane::language {

// Where Debian's unidic-mecab package puts the compiled dictionary.
inline constexpr const char* kUnidicDir = "/var/lib/mecab/dic/unidic";

// An analyser over the compiled UniDic in dicdir. Throws AnalyzerUnavailable,
// naming the package to install, when the dictionary is missing or broken.
std::unique_ptr<Analyzer> make_mecab_analyzer(const QString& dicdir = QString::fromLatin1(kUnidicDir));

// Lets go of the pages of the analysers' dictionaries that analyses mapped
// in, once none has run for `idle_after_seconds`. They stay in the system's
// file cache: the next analysis maps them back, a few milliseconds slower.
// Returns whether any were released; false too when none has run since the
// last release.
bool release_idle_analyser_pages(double idle_after_seconds);

namespace detail {
// Where the piece of the UTF-8 text `all` that begins at `start` ends: long
// texts go to MeCab in such pieces (the benchmark feeds raw MeCab the same).
std::size_t piece_end(std::string_view all, std::size_t start);
}  // namespace detail

}  // namespace sorvane::language
