#pragma once

#include <QList>
#include <QString>
#include <QStringList>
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

// The forms of a token's word. A potential verb (泳げる, 見れる) is already a
// form of another verb: it has no potential, volitional, passive, causative or
// imperative of its own.
std::optional<ConjugationSet> get_conjugations(const Token& token);

// Whether the token is the potential form of its lemma (泳げる of 泳ぐ).
bool is_potential_verb(const Token& token);

}  // namespace sorvane::language
