#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

// Readings that depend on the words around: the analyser picks one reading of
// a homograph everywhere (何 as なん, 辛い as つらい, 開く as ひらく), reads a
// few everyday words formally (私 as わたくし) and gives some nouns their
// compound-only voiced form when they stand alone (川 as がわ). These rules
// choose, among the words the analyser found over the same text, the one the
// context asks for. Everything here works on UniDic's feature strings.
namespace sorvane::language::detail {

enum class ContextRule : std::uint8_t {
    None,
    Nani,         // 何 before most particles and before a verb: なに
    Iku,          // 行う after に/へ/と/まで: 行く
    Aku,          // intransitive 開く after が: あく
    Hitoke,       // 人気 in 人気のない: ひとけ
    Uwate,        // 上手 in 一枚上手, 上手を行く: うわて
    Namamono,     // 生物 among food words: なまもの
    Karai,        // 辛い among food words: からい
    Unvoiced,     // a noun's voiced compound form standing alone: its plain form
    Everyday,     // a formal reading (私 わたくし, 明日 あす): the everyday one
    KanaWord,     // a kana word whose headword the words around decide (かみを切る: 髪)
    ObjectVerb,   // a kana verb whose headword its object or subject decides (ピアノをひく: 弾く)
    Naku,         // ない before て or た: the verb 泣く (鳴く of animals), not 無い
};

// The rule a word may fall under, from its feature string; decided once per
// dictionary word, so it costs nothing on the common path.
ContextRule context_rule(const char* feature, std::string_view surface);

// A word of the analyser's best path.
struct PathWord {
    std::string_view surface;
    const char* feature;
};

// What a rule asks for instead of the word the analyser chose: another of its
// candidates, or failing one, a reading or headword of its own.
struct ContextChoice {
    const char* feature = nullptr;  // the candidate to use
    std::string_view kana;          // katakana reading to give the word (uninflected words only)
    std::string_view lemma;         // headword to give the word
    bool any() const { return feature || !kana.empty() || !lemma.empty(); }
};

// Candidates over the same text as the word; each is a feature string.
using Candidates = std::vector<const char*>;

// Applies `rule` to path[at]. `candidates` gives the analyser's other words of
// the same length at that place (asked for only when a rule fires).
ContextChoice choose_in_context(ContextRule rule, const std::vector<PathWord>& path, std::size_t at,
                                const std::function<Candidates()>& candidates);

// Column `n` of a feature string (quotes removed); empty when missing.
std::string_view feature_column(const char* feature, int n);

}  // namespace sorvane::language::detail
