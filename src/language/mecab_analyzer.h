#pragma once

#include <QString>
#include <memory>

#include "language/tokenizer.h"

// The morphological analyser backend: MeCab over Debian's UniDic build.
namespace sorvane::language {

// Where Debian's unidic-mecab package puts the compiled dictionary.
inline constexpr const char* kUnidicDir = "/var/lib/mecab/dic/unidic";

// An analyser over the compiled UniDic in dicdir. Throws AnalyzerUnavailable,
// naming the package to install, when the dictionary is missing or broken.
std::unique_ptr<Analyzer> make_mecab_analyzer(const QString& dicdir = QString::fromLatin1(kUnidicDir));

}  // namespace sorvane::language
