#pragma once

#include "services/http_client.h"

#include <QDeadlineTimer>

// One HTTP/1.1 exchange over a connection of our own. Qt's network access
// reads a body on its own thread as fast as it arrives and queues it up for
// us, so a body that never ends fills memory before any limit is checked;
// here nothing is read from the socket faster than it is checked.
namespace sorvane::services::detail {

// Why an exchange ended without an answer.
enum class ExchangeFailure { None, Idle, Deadline, TooLarge, Network };

struct ExchangeResult {
    HttpResponse response;
    ExchangeFailure failure = ExchangeFailure::None;
    int network_error = 0;  // QNetworkReply::NetworkError, for Network
};

// Sends `request` (method, headers, body; the query is already in `url`) to
// `url`, without following redirects. Waits at most `wait_seconds` for each
// sign of life and never past `deadline`. Idle keep-alive connections are
// kept per thread and origin for later exchanges.
ExchangeResult exchange(const QUrl& url, const HttpRequest& request, double wait_seconds,
                        const QDeadlineTimer& deadline);

}  // namespace sorvane::services::detail
