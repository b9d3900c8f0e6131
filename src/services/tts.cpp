/*
 * Turns text into audio bytes through the speech client and delivers them directly, as a file or
 * by signal from a worker thread. The public functions and SpeakWorker trim the text, reject blank
 * input and then meet in run_synthesis, which answers from a shared in-memory cache or streams a
 * new clip. Streaming errors become TtsError there, with the original exception kept as the cause.
 */
#include "services/tts.h"

#include "core/addons.h"
#include "core/process_state.h"
#include "core/file_error.h"
#include "core/job_worker.h"
#include "core/lru_cache.h"
#include "services/speech_client.h"

#include <QFile>

#include <array>

namespace sorvane::services {
namespace {

// The first voice is the default one.
const std::array<Voice, 2>& voices() {
    static const std::array<Voice, 2> table{{
        {QStringLiteral("ja-JP-NanamiNeural"), QStringLiteral("Nanami"), QStringLiteral("Female")},
        {QStringLiteral("ja-JP-KeitaNeural"), QStringLiteral("Keita"), QStringLiteral("Male")},
    }};
    return table;
}

// The voice id as the caller gave it: none, "", an unknown id and the
// default id are four keys, although one voice speaks them all.
struct SynthesisKey {
    QString text;
    std::optional<QString> voice_id;
    bool operator==(const SynthesisKey&) const = default;
};

struct SynthesisKeyHash {
    std::size_t operator()(const SynthesisKey& k) const noexcept {
        // value_or gives none and "" the same string, so has_value() is hashed as well to tell the
        // two keys apart.
        return qHashMulti(0, k.text, k.voice_id.has_value(), k.voice_id.value_or(QString()));
    }
};

core::LruCache<SynthesisKey, QByteArray, SynthesisKeyHash>& cache() {
    static core::LruCache<SynthesisKey, QByteArray, SynthesisKeyHash> c(detail::SYNTHESIS_CACHE_SIZE);
    return c;
}

const QString kNothingToSynthesize = QStringLiteral("Nothing to synthesize.");

}  // namespace

namespace detail {

QString default_voice_id() { return voices().front().id; }

// The comparison is exact, case included: "ja-JP-KeitaNeural" returns itself, while
// "ja-jp-keitaneural", "" and none all give "ja-JP-NanamiNeural".
QString resolve_voice_id(const std::optional<QString>& voice_id) {
    if (voice_id && !voice_id->isEmpty()) {
        for (const Voice& v : voices())
            if (v.id == *voice_id) return *voice_id;
    }
    return default_voice_id();
}

QByteArray synthesize_stream(const QString& text, const std::optional<QString>& voice_id) {
    QByteArray audio;
    // The callback writes to the local `audio`, so stream() must have made its last call by the
    // time it returns. Chunks of other types are skipped, and a stream without audio gives an
    // empty array, which run_synthesis turns into an error.
    speech_client()->stream(text, resolve_voice_id(voice_id), [&audio](const SpeechChunk& chunk) {
        if (chunk.type == QLatin1String("audio")) audio += chunk.data;
    });
    return audio;
}

QByteArray run_synthesis(const QString& text, const std::optional<QString>& voice_id) {
    const SynthesisKey key{text, voice_id};
    // Looked up before the component test, so a cached clip is served even without the engine.
    if (auto hit = cache().get(key)) return *hit;

    const QString engine = QString::fromLatin1(core::SPEECH_SYNTHESIS_ENGINE);
    // Thrown outside the try block, so this text does not get the "Text-to-speech failed" prefix.
    if (!core::has_engine_component(engine)) throw TtsError(core::engine_unavailable_text(engine));
    QByteArray audio;
    try {
        audio = synthesize_stream(text, voice_id);
    } catch (const std::exception& e) {
        throw TtsError(QStringLiteral("Text-to-speech failed: ") + QString::fromUtf8(e.what()),
                       std::current_exception());
    } catch (...) {
        throw TtsError(QStringLiteral("Text-to-speech failed: "), std::current_exception());
    }
    // Empty audio is rejected before it can be cached, so a later call tries again.
    if (audio.isEmpty())
        throw TtsError(QStringLiteral("Text-to-speech returned no audio — check your internet connection."));

    // Another thread may have finished the same key first; its entry stays.
    if (!cache().get(key)) cache().put(key, audio);
    return audio;
}

void reset_synthesis_cache() { cache().clear(); }

}  // namespace detail

bool is_available() { return true; }

QList<Voice> list_voices() { return QList<Voice>(voices().begin(), voices().end()); }

QByteArray synthesize(const QString& text, const std::optional<QString>& voice_id) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) throw TtsError(kNothingToSynthesize);
    return detail::run_synthesis(trimmed, voice_id);
}

void synthesize_to_file(const QString& text, const QString& path, const std::optional<QString>& voice_id) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) throw TtsError(kNothingToSynthesize);
    const QByteArray audio = detail::run_synthesis(trimmed, voice_id);

    QFile file(path);
    // Truncate empties an existing file at once, so the audio has to be complete before this
    // point.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw core::FileError(path, file.errorString());
    const qint64 written = file.write(audio);
    // write() may only fill QFile's buffer; the explicit flush brings out errors such as a full
    // disk, which close() would not report. The reason is read before close(), which clears it.
    const bool flushed = file.flush();
    const QString reason = file.errorString();
    file.close();
    if (written != audio.size() || !flushed) throw core::FileError(path, reason);
}

AudioWorker::AudioWorker(Job job, QObject* parent) : core::GuardedThread(parent), job_(std::move(job)) {}

void AudioWorker::work() {
    core::run_job(job_, core::failures_of<std::exception>(), [this](const QByteArray& audio) { emit audio_ready(audio); },
                  [this](const QString& message) { emit failed(message); });
}

void AudioWorker::report_unexpected(const QString& message) { emit failed(message); }

// The text is checked inside the job, so blank text is reported through failed() instead of
// throwing from the constructor.
SpeakWorker::SpeakWorker(QString text, std::optional<QString> voice_id, QObject* parent)
    : AudioWorker([text = std::move(text),
                   voice_id = std::move(voice_id)] { return detail::run_synthesis(detail::text_to_speak(text), voice_id); },
                  parent) {}

QString detail::text_to_speak(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) throw TtsError(QStringLiteral("Nothing to speak."));
    return trimmed;
}

namespace {
// Back to a fresh process's state between the jobs of one process.
[[maybe_unused]] const bool kResetRegistered = core::process_state::add_reset([] {
    detail::reset_synthesis_cache();
});
}  // namespace

}  // namespace sorvane::services
