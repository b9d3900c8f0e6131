/*
 * Sends HTTP requests and blocks until an answer or a failure. http_send fixes one deadline, then
 * runs each hop through send_once, which has detail::exchange do the socket work and turns any
 * failure it reports into an HttpTransportError. An answer that redirects sends the loop round
 * again with a copy of the request adjusted for the next address. The other functions build
 * request bodies and error texts and touch no network. The one piece of shared state is the time
 * scale, which every wait limit is multiplied by.
 */
#include "services/http_client.h"

#include "services/http_exchange.h"

#include <QDeadlineTimer>
#include <QNetworkReply>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>

namespace sorvane::services {
namespace {

// Marks a reply that our inactivity timer gave up on (Qt reports it as
// cancelled, which would otherwise look like a deliberate abort).
constexpr int kTimedOutCode = QNetworkReply::TimeoutError;
// Marks a body cut off at the request's size limit.
constexpr int kTooLargeCode = QNetworkReply::UnknownContentError;

// Atomic because calls on several threads may read it while it is set. A change in mid-call
// reaches the waits of later hops, but not the deadline already fixed.
std::atomic<double> time_scale{1.0};

// The request's wait limit in seconds, scaled; an unusable value takes 30.
double wait_seconds(const HttpRequest& request) {
    // NaN, infinity, zero and negative values all fall back to 30 before scaling, so with a scale
    // of 0.1 such a request waits 3 s.
    const double seconds =
        std::isfinite(request.timeout_seconds) && request.timeout_seconds > 0 ? request.timeout_seconds : 30.0;
    return seconds * time_scale.load();
}

// Rounds up, so a tiny positive limit never becomes zero: 0.0004 s gives 1 ms.
std::chrono::milliseconds to_ms(double seconds) { return std::chrono::milliseconds(qint64(std::ceil(seconds * 1000.0))); }

QString seconds_text(double seconds) { return QString::number(seconds, 'g', 3); }

// The swap for '+' is unambiguous because a literal plus has already become %2B: "a b+c" gives
// "a+b%2Bc".
QByteArray percent_encode_plus(const QString& text) {
    QByteArray out = QUrl::toPercentEncoding(text);
    return out.replace("%20", "+");
}

// `timeout_seconds` matters for TimeoutError only, so callers with another code may pass anything,
// such as 0.
QString describe(QNetworkReply::NetworkError code, double timeout_seconds) {
    using E = QNetworkReply;
    switch (code) {
    case E::ConnectionRefusedError: return QStringLiteral("connection refused");
    case E::RemoteHostClosedError: return QStringLiteral("the server closed the connection");
    case E::HostNotFoundError: return QStringLiteral("host not found");
    case E::TimeoutError:
        return QStringLiteral("no answer within %1 s").arg(seconds_text(timeout_seconds));
    case E::OperationCanceledError: return QStringLiteral("the request was cancelled");
    case E::SslHandshakeFailedError: return QStringLiteral("the secure connection could not be set up");
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
    case E::BackgroundRequestNotAllowedError: return QStringLiteral("the network is not available");
    case E::TooManyRedirectsError: return QStringLiteral("too many redirects");
    case E::InsecureRedirectError: return QStringLiteral("redirect to an insecure address refused");
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyTimeoutError:
    case E::ProxyAuthenticationRequiredError:
    case E::UnknownProxyError: return QStringLiteral("the proxy could not be used");
    case E::ProtocolUnknownError: return QStringLiteral("the address is not a valid http or https URL");
    case E::ProtocolInvalidOperationError:
    case E::ProtocolFailure: return QStringLiteral("the server's answer broke the HTTP protocol");
    default: return QStringLiteral("network error %1").arg(int(code));
    }
}


}  // namespace

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

// Tells a header with an empty value from a missing one, which header() cannot do.
bool HttpResponse::has_header(const QByteArray& name) const {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString HttpResponse::text() const { return QString::fromUtf8(body); }

// True for an idle wait and for a passed deadline, since send_once throws both with this code;
// only the message differs.
bool HttpTransportError::timed_out() const { return network_error_ == kTimedOutCode; }

bool HttpTransportError::too_large() const { return network_error_ == kTooLargeCode; }

bool HttpTransportError::cancelled() const { return network_error_ == QNetworkReply::OperationCanceledError; }

// Zero, negative, infinite or NaN factors put the scale back to 1.
void detail::set_time_scale(double factor) { time_scale.store(factor > 0 && std::isfinite(factor) ? factor : 1.0); }

// Names and values are both encoded, so an '&' or '=' inside them cannot split a pair: ("q", "a
// b"), ("x", "1&2") gives "q=a+b&x=1%262". Duplicate names are kept, in order.
QByteArray form_encode(const HttpFields& fields) {
    QByteArray out;
    for (const auto& [name, value] : fields) {
        // A pair writes at least its '=', so an empty `out` means that this is the first one.
        if (!out.isEmpty()) out += '&';
        out += percent_encode_plus(name) + '=' + percent_encode_plus(value);
    }
    return out;
}

QString mask_secrets(QString text, const QStringList& secrets) {
    static const QString mask = QStringLiteral("***");
    for (const QString& secret : secrets) {
        // An empty search string would match between characters and scatter the mask through the
        // text.
        if (secret.isEmpty()) continue;
        text.replace(secret, mask);
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(secret));
        // A secret such as "a/b" is also looked for as "a%2Fb"; one that needs no encoding was
        // dealt with by the line above.
        if (encoded != secret) text.replace(encoded, mask);
    }
    return text;
}

QString peer_error_text(const QString& what, const QString& peer_text, const QStringList& secrets) {
    // Masked before the cut, so that no part of a secret survives it.
    QString quote = mask_secrets(peer_text, secrets).simplified();
    // `end` counts UTF-16 units while `points` counts code points. A surrogate pair moves it by
    // two, so the cut never splits a character: 300 emoji outside the basic plane give an `end` of
    // 600.
    qsizetype end = 0;
    for (int points = 0; end < quote.size() && points < PEER_TEXT_MAX_CHARS; ++points)
        end += quote.at(end).isHighSurrogate() && end + 1 < quote.size() && quote.at(end + 1).isLowSurrogate() ? 2 : 1;
    if (end < quote.size()) {
        quote.truncate(end);
        quote += u'\u2026';
    }
    if (quote.isEmpty()) return what;
    if (what.isEmpty()) return quote;
    return what + QStringLiteral(": ") + quote;
}

// Only fills in the request; the caller may still change it before http_send. Redirect handling
// and the body limit keep their defaults.
HttpRequest form_post(const QUrl& url, const HttpFields& fields, double timeout_seconds) {
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.headers.emplaceBack("Content-Type", "application/x-www-form-urlencoded");
    r.body = form_encode(fields);
    r.timeout_seconds = timeout_seconds;
    return r;
}

// `json` goes out as given, neither checked nor re-encoded.
HttpRequest json_post(const QUrl& url, const QByteArray& json, double timeout_seconds) {
    HttpRequest r;
    r.method = "POST";
    r.url = url;
    r.headers.emplaceBack("Content-Type", "application/json");
    r.body = json;
    r.timeout_seconds = timeout_seconds;
    return r;
}

namespace {

// Qt's own limit for followed redirects.
constexpr int kMaxRedirects = 50;

// Other 3xx codes, such as 300 and 304, are left out, so http_send returns them as ordinary
// answers.
bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool same_origin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.port(-1) == b.port(-1);
}

HttpTransportError deadline_passed(double deadline_seconds) {
    return HttpTransportError(kTimedOutCode,
                              QStringLiteral("no complete answer within %1 s").arg(seconds_text(deadline_seconds)));
}

HttpTransportError body_too_large(qint64 limit) {
    return HttpTransportError(kTooLargeCode,
                              QStringLiteral("the answer is larger than %1 bytes").arg(limit));
}

// One exchange with `url`, redirects not followed, over by `deadline`.
HttpResponse send_once(const QUrl& url, const HttpRequest& request, const QDeadlineTimer& deadline,
                       double deadline_seconds) {
    // Checked before each hop, so a chain of redirects cannot start another exchange once the time
    // is used up.
    if (deadline.hasExpired()) throw deadline_passed(deadline_seconds);
    if (request.cancelled && request.cancelled())
        throw HttpTransportError(QNetworkReply::OperationCanceledError,
                                 describe(QNetworkReply::OperationCanceledError, 0));
    const double seconds = wait_seconds(request);
    detail::ExchangeResult result = detail::exchange(url, request, seconds, deadline);
    switch (result.failure) {
    // The move is spelled out because a member of a local is not moved implicitly on return.
    case detail::ExchangeFailure::None: return std::move(result.response);
    case detail::ExchangeFailure::Idle:
        throw HttpTransportError(kTimedOutCode, describe(QNetworkReply::TimeoutError, seconds));
    case detail::ExchangeFailure::Deadline: throw deadline_passed(deadline_seconds);
    case detail::ExchangeFailure::TooLarge: throw body_too_large(request.max_body_bytes);
    case detail::ExchangeFailure::Network: break;
    }
    // Network is the one failure kind whose `network_error` is used; the others carry their
    // meaning in the kind itself.
    const auto code = QNetworkReply::NetworkError(result.network_error);
    throw HttpTransportError(code, describe(code, seconds));
}

}  // namespace

HttpResponse http_send(const HttpRequest& request) {
    QUrl url = request.url;
    if (!request.query.isEmpty()) {
        // The existing query is taken in encoded form, so appending does not encode it twice:
        // "k=1" plus ("q", "a b") gives "k=1&q=a+b". Only the first address gets these fields; a
        // redirect target is used as the server wrote it.
        QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
        const QByteArray extra = form_encode(request.query);
        query = query.isEmpty() ? extra : query + '&' + extra;
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    }

    // With the default 30 s and a scale of 1 this is 90 s, shared by all hops, while each single
    // wait stays at 30 s.
    const double deadline_seconds = wait_seconds(request) * kDeadlineFactor;
    const QDeadlineTimer deadline(to_ms(deadline_seconds));

    // Redirects are followed here rather than by Qt, which would hand the
    // request's credentials to whatever host the server names.
    HttpRequest current = request;
    for (int redirects = 0;; ++redirects) {
        HttpResponse resp = send_once(url, current, deadline, deadline_seconds);
        const QByteArray location = resp.header("Location");
        // A redirect status without a Location has nowhere to go and is handed to the caller as
        // the answer.
        if (!request.follow_redirects || !is_redirect(resp.status) || location.isEmpty()) return resp;
        // Tested before following, so 50 redirects are followed and the 51st throws.
        if (redirects >= kMaxRedirects)
            throw HttpTransportError(QNetworkReply::TooManyRedirectsError,
                                     describe(QNetworkReply::TooManyRedirectsError, request.timeout_seconds));
        const QUrl next = url.resolved(QUrl::fromEncoded(location));
        const QString scheme = next.scheme();
        if (!next.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            throw HttpTransportError(QNetworkReply::ProtocolUnknownError,
                                     describe(QNetworkReply::ProtocolUnknownError, request.timeout_seconds));
        if (url.scheme() == QLatin1String("https") && scheme == QLatin1String("http"))
            throw HttpTransportError(QNetworkReply::InsecureRedirectError,
                                     describe(QNetworkReply::InsecureRedirectError, request.timeout_seconds));
        // The headers leave `current` itself, so a chain that later returns to the first host does
        // not get them back.
        if (!same_origin(url, next))
            current.headers.removeIf([](const auto& h) {
                return h.first.compare("Authorization", Qt::CaseInsensitive) == 0 ||
                       h.first.compare("Cookie", Qt::CaseInsensitive) == 0;
            });
        // As browsers do: 303, and 301/302 after a POST, continue as a GET.
        if ((resp.status == 303 && current.method != "HEAD") ||
            ((resp.status == 301 || resp.status == 302) && current.method == "POST")) {
            // 307 and 308 do not come here and repeat the same method and body.
            current.method = "GET";
            current.body.clear();
            current.headers.removeIf([](const auto& h) {
                return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
            });
        }
        // The next Location is resolved, and its origin compared, against this address rather than
        // the first one.
        url = next;
    }
}

}  // namespace sorvane::services
