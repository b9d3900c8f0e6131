#pragma once

#include "core/config.h"
#include "core/error.h"
#include "core/guarded_thread.h"
#include "core/json.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>

// The link to Anki through the AnkiConnect add-on (JSON requests, API
// version 6, over plain HTTP on the loopback address). Every call blocks:
// use it on worker threads.
namespace sorvane::services {

inline constexpr const char* ANKI_CONNECT_URL = "http://127.0.0.1:8765";

// A failure fit to show: Anki unreachable, or AnkiConnect's own error text.
// `cause` is the transport failure when Anki could not be reached.
class AnkiError : public Error {
public:
    explicit AnkiError(const QString& message, std::exception_ptr cause = nullptr)
        : Error(message), cause_(std::move(cause)) {}
    std::exception_ptr cause() const { return cause_; }

private:
    std::exception_ptr cause_;
};

// Whether AnkiConnect answers at all. A reply that is not AnkiConnect's
// (not JSON, no "result") is not an answer: it throws a general error.
bool is_anki_available();

QStringList list_decks(double timeout_seconds = 2.0);
QStringList list_note_types(double timeout_seconds = 2.0);
// In the note type's own order; the first is its sort field.
QStringList list_fields(const QString& note_type, double timeout_seconds = 2.0);

// The parts of a looked-up word that a note can receive.
struct AnkiNote {
    QString word;
    QString reading;
    QString meaning;
    QString sentence;
    QString sentence_translation;
    QString pos;
    QString sentence_reading;
    QString word_furigana;
    QString sentence_kana;
};

// Adds the word as a note of cfg.anki_note_type in cfg.anki_deck, its fields
// placed by cfg.anki_fields, with spoken audio for the mapped audio roles.
// Returns AnkiConnect's id of the new note.
qint64 add_note(const core::Config& cfg, const AnkiNote& note);

// Tells whether Anki can be reached: a check right after start, then one
// every poll interval; emits the first result and every change after it.
class AnkiStatusWatcher : public core::GuardedThread {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds POLL_INTERVAL{5000};

    explicit AnkiStatusWatcher(QObject* parent = nullptr, std::chrono::milliseconds poll_interval = POLL_INTERVAL);
    // Asks the loop to end and returns at once; the loop ends after the
    // check in flight.
    void stop();

signals:
    void status_changed(bool available);

protected:
    void work() override;

private:
    bool check();

    std::chrono::milliseconds poll_interval_;
    std::atomic<bool> running_{true};
    std::optional<bool> last_status_;
    bool last_check_broken_ = false;
    std::mutex sleep_mutex_;
    std::condition_variable sleep_wake_;
};

namespace detail {

// Where requests go: ANKI_CONNECT_URL unless replaced (tests).
QUrl anki_connect_url();
void set_anki_connect_url(const QUrl& url);

// Sends one action; returns its "result" (null is a valid result).
core::Json anki_invoke(const QString& action, double timeout_seconds = 5.0,
                       const core::Json& params = core::Json::object());

inline constexpr const char* ANKI_NOTES_MARKER = "Added via sorvane";
inline constexpr const char* ANKI_NOTE_TAG = "sorvane2";

// "sorvane2_<hint>_<8 random lower-case hex digits>.mp3"
QString media_file_name(const QString& filename_hint);
// Speaks `text`, stores the clip in Anki's media collection and returns its
// sound tag; the empty text when anything on the way fails, since audio
// must never keep a note from being added.
QString synthesize_and_upload(const QString& text, const QString& filename_hint, const QString& voice_id);

}  // namespace detail
}  // namespace sorvane::services
