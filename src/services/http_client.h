#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>

namespace sorvane::services {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;
// Name/value pairs in the order they are sent (query strings, form bodies).
using HttpFields = QList<QPair<QString, QString>>;

// A server that sends one byte at a time keeps each wait short; this bounds
// the whole call.
inline constexpr double kDeadlineFactor = 3.0;

// Body limits by kind of answer, far above anything a well-behaved server
// sends for it.
inline constexpr qint64 kMaxJsonBodyBytes = 8 * 1024 * 1024;    // API answers
inline constexpr qint64 kMaxAudioBodyBytes = 16 * 1024 * 1024;  // one word's audio clip

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpFields query;  // appended to the URL's own query
    HttpHeaders headers;
    QByteArray body;
    // Allowed for connecting, and again for every later wait on the server
    // (sending, first byte, each further chunk).
    double timeout_seconds = 30.0;
    // The whole call, redirects included, ends after timeout_seconds ×
    // kDeadlineFactor however the server paces its answer.
    bool follow_redirects = true;
    // A body larger than this ends the call; counted as it arrives, so a huge
    // answer never sits in memory whole.
    qint64 max_body_bytes = kMaxJsonBodyBytes;
    // Asked before the call and every 50 ms while it waits (on the calling
    // thread); true ends the call at once with a cancelled() error.
    std::function<bool()> cancelled;
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    // The first header of that name (case-insensitive); empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool has_header(const QByteArray& name) const;
    // The body decoded as UTF-8.
    QString text() const;
};

// No HTTP answer at all: refused, unreachable, reset, timed out, bad address.
// The message is built from the failure kind only and never holds the
// request's URL, since some services take their key in the query string.
class HttpTransportError : public Error {
public:
    HttpTransportError(int network_error, const QString& description)
        : Error(description), network_error_(network_error) {}
    int network_error() const { return network_error_; }  // QNetworkReply::NetworkError
    // No answer within one wait, or no whole answer by the deadline.
    bool timed_out() const;
    // The body passed the request's max_body_bytes.
    bool too_large() const;
    // The request's `cancelled` said so.
    bool cancelled() const;

private:
    int network_error_;
};

// application/x-www-form-urlencoded: UTF-8, spaces as '+', everything but
// letters, digits and "-._~" percent-encoded.
QByteArray form_encode(const HttpFields& fields);

// Sends one request and blocks the calling thread until the whole answer is
// in. Any HTTP status is a response; only a missing answer throws
// HttpTransportError. Each thread keeps its own connection pool, so
// connections to a host are reused by later calls on the same thread.
// Meant for worker threads; on the GUI thread it keeps serving non-input
// events while it waits.
HttpResponse http_send(const HttpRequest& request);

// `text` (an answer shown or logged) with each non-empty secret replaced by
// "***", as sent and percent-encoded: a server that echoes the request must
// not put a key on screen.
QString mask_secrets(QString text, const QStringList& secrets);

// The most of a peer's own text that an error text quotes, in code points.
inline constexpr int PEER_TEXT_MAX_CHARS = 300;

// An error text that quotes a peer: `what` ("DeepL request failed (400)"),
// then ": " and `peer_text` with `secrets` masked, runs of white space made
// one space and cut to PEER_TEXT_MAX_CHARS code points ("…" marks the cut).
// Just `what` when the peer said nothing; just the quote when `what` is empty.
QString peer_error_text(const QString& what, const QString& peer_text, const QStringList& secrets = {});

namespace detail {
// Multiplies every time limit of later calls (tests run slow servers in
// a fraction of the real time); 1 restores them.
void set_time_scale(double factor);
}  // namespace detail

// A POST of form fields with the matching content type.
HttpRequest form_post(const QUrl& url, const HttpFields& fields, double timeout_seconds);
// A POST of a JSON body with the matching content type.
HttpRequest json_post(const QUrl& url, const QByteArray& json, double timeout_seconds);

}  // namespace sorvane::services
