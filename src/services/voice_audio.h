#pragma once

#include "core/config.h"
#include "services/tts.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

// The audio of one word for the speaker buttons: a native recording from the
// source the user picked when it has one, synthesized speech otherwise, so a
// speaker button always plays something. Results are kept in memory and in
// the data folder, so a word heard once plays again without the network.
namespace sorvane::services {

// MP3 bytes for `word` read as `reading`, by Config::tts_source ("jpod101",
// "animecards" or "edge"). Throws TtsError when synthesized speech is needed
// and fails. Blocks for up to two recording requests plus a synthesis: call
// it off the GUI thread.
QByteArray fetch_pronunciation(const QString& word, const QString& reading, const core::Config& cfg);

// Runs one fetch for a speaker button; emits exactly one of its signals.
class PronunciationWorker : public AudioWorker {
    Q_OBJECT
public:
    // `cfg` is copied: the worker may outlive the card that made it.
    PronunciationWorker(QString word, QString reading, const core::Config& cfg, QObject* parent = nullptr);
};

namespace detail {

inline constexpr const char* JPOD101_URL = "https://assets.languagepod101.com/dictionary/japanese/audiomp3.php";
// SHA-256 of the clip the service sends when it has no recording of a word.
inline constexpr const char* JPOD101_PLACEHOLDER_SHA256 =
    "ae6398b5a27bc8c0a771df6c907ade794be15518174773c58c7c7ddd17098906";
inline constexpr double REQUEST_TIMEOUT_S = 8.0;
inline constexpr int DISK_CACHE_MAX_FILES = 2000;
inline constexpr int PRONUNCIATION_MEMO_SIZE = 256;
// Sent with every request of this module: some audio hosts refuse clients
// that do not look like a browser.
inline constexpr const char* BROWSER_USER_AGENT =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";

// Where recordings are asked for, and the hash of the service's "no
// recording" clip. Replaceable so tests can aim at a local server.
struct Jpod101Endpoint {
    QUrl url{QString::fromLatin1(JPOD101_URL)};
    QString placeholder_sha256 = QString::fromLatin1(JPOD101_PLACEHOLDER_SHA256);
};
Jpod101Endpoint jpod101_endpoint();
void set_jpod101_endpoint(const Jpod101Endpoint& endpoint);

// The "audio_cache" folder of the data folder.
QString disk_cache_dir();
// Whether bytes start as audio does: MP3 (an ID3 tag or an MPEG frame),
// Ogg, FLAC, WAV, MP4 or WebM. Downloads without an audio type and every
// clip read from the disk cache must pass it.
bool starts_as_audio(const QByteArray& data);
QString disk_cache_path(const QString& word, const QString& reading, const QString& source,
                        const QString& animecards_url, const std::optional<QString>& voice_id);
// Keeps the DISK_CACHE_MAX_FILES newest clips; file-system errors end it quietly.
void prune_disk_cache();

// The recording tiers: empty when there is no recording (or anything failed,
// or the answer is not audio: neither of an audio/* type nor starting as an
// MP3), so the caller falls back to synthesis. They never throw; `unreachable`,
// when given, is set when the service could not be reached at all.
QByteArray fetch_jpod101(const QString& word, const QString& reading, bool* unreachable = nullptr);
QByteArray fetch_animecards(const QString& word, const QString& reading, const QString& url_template,
                            bool* unreachable = nullptr);

// The template with "{term}" and "{reading}" replaced by the percent-encoded
// word and reading and "{{" / "}}" by single braces; nothing when it holds any
// other placeholder or an unmatched brace.
std::optional<QString> expand_audio_template(const QString& url_template, const QString& word,
                                             const QString& reading);

// Memory, then disk, then the source's tier; failures are not remembered.
QByteArray fetch_cached(const QString& word, const QString& reading, const QString& source,
                        const QString& animecards_url, const std::optional<QString>& voice_id);

// Forgets the in-memory results, as a fresh process would.
void reset_pronunciation_memo();

// Only web addresses may come out of a downloaded answer: anything else
// (file:, qrc:, data:, a relative path) could read local files.
bool is_web_address(const QUrl& url);

}  // namespace detail
}  // namespace sorvane::services
