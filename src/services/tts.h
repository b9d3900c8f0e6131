#pragma once

#include "core/error.h"
#include "core/guarded_thread.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QBuffer;
class QMediaPlayer;
class QAudioOutput;

// Speech synthesis with the online voices, and playback of MP3 clips.
// Synthesis blocks for the whole network exchange: call it on worker threads.
namespace sorvane::services {

struct Voice {
    QString id;            // the service's voice name, also stored in the settings
    QString display_name;  // short name shown to the user
    QString gender;        // "Female" or "Male"
    bool operator==(const Voice&) const = default;
};

// Every synthesis failure; the message is shown or passed on unchanged.
// `cause` is the stream's own failure when there was one.
class TtsError : public Error {
public:
    explicit TtsError(const QString& message, std::exception_ptr cause = nullptr)
        : Error(message), cause_(std::move(cause)) {}
    std::exception_ptr cause() const { return cause_; }

private:
    std::exception_ptr cause_;
};

// Always true: the speaker plays recordings even in a build without a
// synthesiser, and online voices need a connection, not anything installed,
// so a real failure only shows when a sound is asked for.
bool is_available();

// A fresh copy of the voice table, in table order.
QList<Voice> list_voices();

// MP3 bytes of `text` (trimmed) spoken by the voice `voice_id` resolves to.
QByteArray synthesize(const QString& text, const std::optional<QString>& voice_id = std::nullopt);

// The same bytes written to `path`. A failed synthesis leaves the file
// untouched; a failed write throws core::FileError.
void synthesize_to_file(const QString& text, const QString& path,
                        const std::optional<QString>& voice_id = std::nullopt);

// Fetches one clip off the GUI thread; emits exactly one of its signals.
// Every error of the job ends in failed() with its own text.
class AudioWorker : public core::GuardedThread {
    Q_OBJECT
public:
    using Job = std::function<QByteArray()>;
    explicit AudioWorker(Job job, QObject* parent = nullptr);

signals:
    void audio_ready(const QByteArray& audio);
    void failed(const QString& message);

protected:
    void work() override;
    void report_unexpected(const QString& message) override;

private:
    Job job_;
};

// `text` spoken by a voice of the table.
class SpeakWorker : public AudioWorker {
    Q_OBJECT
public:
    explicit SpeakWorker(QString text, std::optional<QString> voice_id = std::nullopt, QObject* parent = nullptr);
};

// Plays one in-memory MP3 clip at a time on the default audio output.
// GUI thread only. A new play() replaces the clip in progress, which then
// never reports finished().
class Player : public QObject {
    Q_OBJECT
public:
    explicit Player(QObject* parent = nullptr);
    ~Player() override;

    void play(const QByteArray& data);

signals:
    void finished();
    void failed(const QString& message);

private:
    QMediaPlayer* make_media_player();
    void retire(QMediaPlayer* player);
    void on_status_changed(int status);
    void on_error(int error, const QString& error_string);

    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_output_ = nullptr;
    QBuffer* buffer_ = nullptr;
};

namespace detail {

inline constexpr int SYNTHESIS_CACHE_SIZE = 256;

// `text` trimmed; throws TtsError "Nothing to speak." when nothing is left.
QString text_to_speak(const QString& text);

// The id of the table's first voice.
QString default_voice_id();

// The id sent to the service: `voice_id` when it names a voice of the table
// exactly, the default voice otherwise.
QString resolve_voice_id(const std::optional<QString>& voice_id);
// One stream through the current speech client, audio chunks joined.
QByteArray synthesize_stream(const QString& text, const std::optional<QString>& voice_id);
// The cached, blocking synthesis behind every public entry point; `text`
// is already trimmed.
QByteArray run_synthesis(const QString& text, const std::optional<QString>& voice_id);
// Empties the synthesis cache, so tests sharing a process start clean.
void reset_synthesis_cache();

}  // namespace detail
}  // namespace sorvane::services
