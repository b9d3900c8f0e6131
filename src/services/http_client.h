#pragma once

#include "core/error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace sorvane::services {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;
// Name/value pairs in the order they are sent (query strings, form bodies).
using HttpFields = QList<QPair<QString, QString>>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpFields query;  // appended to the URL's own query
    HttpHeaders headers;
    QByteArray body;
    // Allowed for connecting, and again for every later wait on the server
    // (sending, first byte, each further chunk): not a limit on the whole call.
    double timeout_seconds = 30.0;
    bool follow_redirects = true;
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
    bool timed_out() const;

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

// A POST of form fields with the matching content type.
HttpRequest form_post(const QUrl& url, const HttpFields& fields, double timeout_seconds);
// A POST of a JSON body with the matching content type.
HttpRequest json_post(const QUrl& url, const QByteArray& json, double timeout_seconds);

}  // namespace sorvane::services
