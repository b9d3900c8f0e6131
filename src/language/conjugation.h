#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "language/tokenizer.h"

// Conjugation tables for verbs and adjectives, chosen by the part-of-speech
// tuple the tokenizer gives a word.
namespace sorvane::language {

struct ConjugatedForm {
    QString label;                   // English name of the form
    QString text;                    // the conjugated word as written
    std::optional<QString> reading;  // kana of text; only for 来る written in kanji

    bool operator==(const ConjugatedForm&) const = default;
};

struct ConjugationSet {
    QList<ConjugatedForm> core;      // five basic forms
    QList<ConjugatedForm> extended;  // potential and volitional; empty for adjectives
    QList<ConjugatedForm> full;      // everything else

    bool operator==(const ConjugationSet&) const = default;
};

// The forms of a verb or adjective, or nothing for any other word or for a
// word whose ending does not fit its class. Pure; safe from any thread.
std::optional<ConjugationSet> get_conjugations(const QString& dictionary_form, const QStringList& sudachi_pos);

// Whether X+す is a verb of its own, for a する verb written X+する with one
// kanji X: its potential is X+せる then (愛せる), else X+できる. The overload
// above takes every such X+す for one.
using SuVerbCheck = std::function<bool(const QString& x)>;
std::optional<ConjugationSet> get_conjugations(const QString& dictionary_form, const QStringList& sudachi_pos,
                                               const SuVerbCheck& su_verb);

// The forms of a token's word, the dictionary deciding 愛せる or 得できる. A
// potential verb (泳げる, 見れる, はなせる, 出来る) is already a form of another
// verb, or means "to be able to" by itself: it has no potential, volitional,
// passive, causative or imperative of its own.
std::optional<ConjugationSet> get_conjugations(const Token& token);

// Whether the token is the potential form of its lemma (泳げる of 泳ぐ).
bool is_potential_verb(const Token& token);

}  // namespace sorvane::language
