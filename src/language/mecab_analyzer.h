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

namespace detail {
// Where the piece of the UTF-8 text `all` that begins at `start` ends: long
// texts go to MeCab in such pieces (the benchmark feeds raw MeCab the same).
std::size_t piece_end(std::string_view all, std::size_t start);
}  // namespace detail

}  // namespace sorvane::language
