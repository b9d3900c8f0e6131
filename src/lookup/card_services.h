#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "language/dictionary.h"
#include "language/sentences.h"
#include "services/anki.h"

class QObject;
class QThread;

namespace sorvane::core {
struct Config;
}

// Everything a word card reads or starts outside itself: the language data,
// the reading strings of an Anki note, and the speech and Anki workers with
// the audio player. `installed()` wires the shipped data and services; tests
// replace single members with fakes.
namespace sorvane::lookup {

// Result handlers of a pronunciation worker: audio_ready(bytes) / failed(str).
struct SpeechCallbacks {
    std::function<void(const QByteArray&)> audio_ready;
    std::function<void(const QString&)> failed;
};

// Result handlers of an Anki worker: done() / failed(str).
struct AnkiCallbacks {
    std::function<void()> done;
    std::function<void(const QString&)> failed;
};

// Handlers of the audio player: finished() / failed(str).
struct PlayerCallbacks {
    std::function<void()> finished;
    std::function<void(const QString&)> failed;
};

struct CardServices {
    using Lookup = std::function<QList<language::DictEntry>(const QString& word)>;
    using KanjiLookup = std::function<QList<language::KanjiInfo>(const QString& text)>;
    using Example = std::function<std::optional<language::ExampleSentence>(const QString& dictionary_form)>;
    using Level = std::function<std::optional<QString>(const QString& word, const QString& reading)>;
    using Pattern = std::function<std::optional<int>(const QString& word, const QString& reading)>;
    using Reading = std::function<QString(const QString& text)>;

    // Makes a pronunciation worker for (word, reading) with its results
    // connected to the callbacks in `context`, not yet started. No parent:
    // the caller holds it.
    using PronunciationFactory = std::function<QThread*(const QString& word, const QString& reading, core::Config& cfg,
                                                        QObject* context, SpeechCallbacks)>;
    // Makes an Anki worker for one note, connected the same way, not started.
    using AnkiFactory =
        std::function<QThread*(core::Config& cfg, const services::AnkiNote& note, QObject* context, AnkiCallbacks)>;
    // Makes the audio player as a child of `parent` and returns its play call.
    using PlayerFactory =
        std::function<std::function<void(const QByteArray&)>(QObject* parent, PlayerCallbacks callbacks)>;

    Lookup lookup;
    // Why the dictionary finds nothing at all, naming its file; empty while
    // it is usable (or when not set).
    std::function<QString()> dictionary_problem;
    // Every entry matching a text, English glosses included (an English word's card).
    Lookup lookup_alternatives;
    KanjiLookup lookup_kanji;
    Example example_sentence;
    Level get_level;
    Pattern get_pattern;
    Reading sentence_reading;
    Reading sentence_kana;

    std::function<bool()> speech_available;
    PronunciationFactory create_pronunciation_worker;
    AnkiFactory create_anki_worker;
    PlayerFactory create_player;
    // Lets go of a worker the caller no longer wants: returns at once for a
    // finished one, waits briefly for a running one, and otherwise cuts its
    // result signals off and parks it until its thread ends.
    std::function<void(QThread*)> stop_worker;

    // The shipped data files and services.
    static const CardServices& installed();
};

}  // namespace sorvane::lookup
