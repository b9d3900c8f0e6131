#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/error.h"

class QTcpServer;
class QTcpSocket;

namespace sorvane::account::detail {

class ListenerError : public Error {
public:
    using Error::Error;
};

// A blocking one-request-at-a-time HTTP listener on 127.0.0.1 for the login
// callback; lives on the thread that made it, which needs no event loop.
// It writes nothing to any log: requests carry the login token.
class LoginCallbackListener {
public:
    // Each connection gets this long to deliver its request head, and the
    // head may be at most this big, so a silent or flooding local client
    // cannot hold the login.
    static constexpr int kReadTimeoutMs = 5000;
    static constexpr int kMaxRequestBytes = 16 * 1024;

    LoginCallbackListener();
    ~LoginCallbackListener();
    LoginCallbackListener(const LoginCallbackListener&) = delete;
    LoginCallbackListener& operator=(const LoginCallbackListener&) = delete;

    // Binds to 127.0.0.1 on a port the system chooses. Throws ListenerError
    // with the system's text.
    void listen();
    quint16 port() const;
    void close();
    bool is_listening() const;

    // Waits up to `wait_ms` for a connection and, when one comes, reads and
    // answers that one request. `give_up` is polled while waiting for the
    // request's bytes; when it turns true the connection is dropped.
    void serve_one(int wait_ms, const std::function<bool()>& give_up);

    // Written by every GET for "/callback".
    std::optional<QString> captured_token;
    std::optional<QString> captured_state;

    // The answer for one raw request head; updates the captured values.
    // Public for tests of the request handling alone.
    QByteArray respond(const QByteArray& head);

private:
    void serve_connection(QTcpSocket* socket, const std::function<bool()>& give_up);

    std::unique_ptr<QTcpServer> server_;
};

// The page shown in the browser after any "/callback" request.
extern const char* const kCallbackPage;

}  // namespace sorvane::account::detail
