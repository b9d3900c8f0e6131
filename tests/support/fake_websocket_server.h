#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QUrl>

#include <functional>
#include <memory>

#include "support/server_thread.h"

class QWebSocketServer;

namespace sorvane::testing {

// One message a client sent.
struct FakeWsMessage {
    bool binary = false;
    QByteArray data;  // UTF-8 for text messages
    int connection = 0;  // 1 for the first connection, 2 for the next, ...
};

// One step of the server's answer to a message.
struct FakeWsReply {
    enum Kind { Text, Binary, Close, Abort };
    Kind kind = Text;
    QByteArray data;

    static FakeWsReply text(const QByteArray& message) { return {Text, message}; }
    static FakeWsReply binary(const QByteArray& message) { return {Binary, message}; }
    static FakeWsReply close() { return {Close, {}}; }   // a clean close handshake
    static FakeWsReply abort() { return {Abort, {}}; }   // the TCP connection dropped
};

// A scriptable WebSocket server on 127.0.0.1 with its own thread, so code
// under test may block the test's thread. Every message received is
// recorded and handed to the handler, whose replies are sent in order.
// With no handler (or no replies) the server stays silent.
class FakeWebSocketServer {
public:
    using Handler = std::function<QList<FakeWsReply>(const FakeWsMessage&)>;

    FakeWebSocketServer();
    ~FakeWebSocketServer();
    FakeWebSocketServer(const FakeWebSocketServer&) = delete;
    FakeWebSocketServer& operator=(const FakeWebSocketServer&) = delete;

    quint16 port() const { return port_; }
    QString url() const;  // "ws://127.0.0.1:<port>"

    void set_handler(Handler handler);
    QList<FakeWsMessage> messages() const;
    // The address each connection asked for, in order.
    QList<QUrl> connection_urls() const;

    // Used by the server thread.
    QList<FakeWsReply> handle(const FakeWsMessage& message);
    int connected(const QUrl& url);

private:
    mutable QMutex mutex_;
    Handler handler_;
    QList<FakeWsMessage> messages_;
    QList<QUrl> urls_;
    std::unique_ptr<ServerThread> thread_;
    QWebSocketServer* server_ = nullptr;
    quint16 port_ = 0;
};

}  // namespace sorvane::testing
