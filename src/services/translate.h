#pragma once

#include "core/config.h"
#include "core/error.h"
#include "services/http_client.h"

#include <QList>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

// The one door through which text becomes a translation: the engine named by
// Config::translate_engine, with rate-limit back-off, a per-engine cool-down
// and a result cache for the cloud engines, and grammar explanations through
// the user's chat endpoint. Every call blocks; call it on worker threads.
namespace sorvane::services {

// Every failure an engine expects; the message is shown to the user as is.
// low_confidence: the offline engine produced an output but judged it
// unreliable, so a caller may drop it quietly.
class TranslateError : public Error {
public:
    explicit TranslateError(const QString& message, bool low_confidence = false)
        : Error(message), low_confidence_(low_confidence) {}
    bool low_confidence() const { return low_confidence_; }

private:
    bool low_confidence_;
};

// source_lang: a lower-case two-letter code or "auto"; target_lang: a
// lower-case two-letter code. Both reach the engine unchanged.
QString translate(const QString& text, const core::Config& cfg, const QString& source_lang = QStringLiteral("ja"),
                  const QString& target_lang = QStringLiteral("en"));

// Explains the grammar of a Japanese sentence through the chat endpoint,
// whatever engine translates.
QString explain_grammar(const QString& text, const core::Config& cfg);

// Where the cloud services live and how back-off reads time, sleeps and
// draws its jitter. Replaceable so that tests can aim at a local server and
// skip real waits; an empty function means the real one.
struct TranslateBackends {
    QString deepl_free_base = QStringLiteral("https://api-free.deepl.com");
    QString deepl_paid_base = QStringLiteral("https://api.deepl.com");
    QString google_base = QStringLiteral("https://translation.googleapis.com");
    std::function<double()> monotonic_seconds;
    std::function<void(double)> sleep_seconds;
    std::function<double()> uniform_unit;  // in [0, 1)
};
TranslateBackends translate_backends();
void set_translate_backends(const TranslateBackends& backends);

namespace detail {

inline constexpr int MAX_RETRIES = 3;
inline constexpr double RETRY_CAP_SECONDS = 4.0;
inline constexpr int MAX_CONCURRENT_REQUESTS = 4;
inline constexpr int CACHE_SIZE = 500;

extern const char* const DEEPL_RATE_LIMITED;
extern const char* const GOOGLE_RATE_LIMITED;

// Raised while an engine cools down; the engines turn it into their
// rate-limited message.
class RateLimited : public std::exception {
public:
    const char* what() const noexcept override { return "engine is cooling down"; }
};

struct CacheKey {
    QString engine;
    QString source;
    QString target;
    QString text;
    bool operator==(const CacheKey&) const = default;
};

std::optional<QString> cache_get(const CacheKey& key);
void cache_put(const CacheKey& key, const QString& value);

// POSTs `request` for the cloud engine `engine` ("deepl" or "google"): at
// most MAX_CONCURRENT_REQUESTS in flight process-wide, HTTP 429 retried with
// back-off, and a cool-down after MAX_RETRIES + 1 answers of 429. Returns the
// last response, which may still be a 429. Throws RateLimited during a
// cool-down and HttpTransportError when there is no answer.
HttpResponse post_with_backoff(const QString& engine, const HttpRequest& request);
// Wait before the attempt after `attempt` (0 for the first request).
double retry_delay(const HttpResponse& resp, int attempt);
// Free request slots right now.
int request_slots_available();
// Empties the result cache and the cool-down table, so tests that share a
// process start from the state of a fresh one.
void reset_module_state();

QString translate_deepl(const QString& text, const core::Config& cfg, const QString& source_lang,
                        const QString& target_lang);
QString translate_google(const QString& text, const core::Config& cfg, const QString& source_lang,
                         const QString& target_lang);
// The message for a DeepL answer other than 200, with `secrets` masked.
QString deepl_problem(const HttpResponse& resp, const QStringList& secrets);

struct ChatMessage {
    QString role;
    QString content;
};
QString call_custom_llm_chat(const QList<ChatMessage>& messages, const core::Config& cfg);
QString translate_custom_llm(const QString& text, const core::Config& cfg, const QString& source_lang,
                             const QString& target_lang);

// Empty in the loose sense services' answers use: missing, null, false, 0,
// "", [] or {}.
bool json_empty(const core::Json& value);

// The offline engine knows ja->en and en->ja only and detects nothing, so
// "auto" becomes the other side of the target.
QString offline_source(const QString& source_lang, const QString& target_lang);
QString translate_offline(const QString& text, const core::Config& cfg, const QString& source_lang,
                          const QString& target_lang);

}  // namespace detail
}  // namespace sorvane::services
