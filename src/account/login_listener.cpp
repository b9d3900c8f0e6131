/*
 * Speaks just enough HTTP/1.0 on a local port to take the login callback from a browser. After
 * listen(), the owner calls serve_one() repeatedly and looks at the captured values between calls.
 * Each accepted connection is read up to the blank line that ends its head, and respond() turns
 * that head into a reply, storing token and state on the way. Waits on a connection are cut into
 * short slices, so the owner's give_up is noticed soon.
 */
#include "account/login_listener.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <algorithm>

namespace sorvane::account::detail {

const char* const kCallbackPage =
    "<!doctype html><html><body style='font-family: sans-serif; padding: 40px;'>"
    "<h2>You're logged in</h2><p>You can close this tab and return to sorvane2.</p></body></html>";

namespace {

// How often a wait for request bytes looks at `give_up`.
constexpr int kPollSliceMs = 100;
// Covers the whole reply, not each slice of the wait.
constexpr int kWriteTimeoutMs = 2000;

QByteArray status_only(int code, const char* reason) {
    return "HTTP/1.0 " + QByteArray::number(code) + ' ' + reason + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

QByteArray error_reply(int code, const char* reason) {
    // The body repeats the status, so its length is counted from it: "400 Bad Request" with its
    // line feed gives 16.
    const QByteArray body = QByteArray::number(code) + ' ' + reason + '\n';
    return "HTTP/1.0 " + QByteArray::number(code) + ' ' + reason +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

QByteArray page_reply() {
    // No length header: the end of the connection ends the body.
    return QByteArray("HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n") +
           QByteArray(kCallbackPage);
}

// Form decoding of one component: "+" is a space, percent escapes decoded.
QString form_decode(QByteArray part) {
    // Must come before the percent decoding, so an escaped plus survives: "a+b%2Bc" becomes "a
    // b+c".
    part.replace('+', ' ');
    return QUrl::fromPercentEncoding(part);
}

// First value of `key` among "&"-separated pairs; pairs with an empty value
// do not count.
std::optional<QString> first_value(const QByteArray& query, const QString& key) {
    // Split before decoding, so an escaped "%26" stays part of its value.
    for (const QByteArray& pair : query.split('&')) {
        // Only the first "=" separates: "token=ab==" keeps "ab==" as its value.
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0) continue;
        const QString value = form_decode(pair.mid(eq + 1));
        // Lets a later pair win over an empty one: "token=&token=x" gives "x".
        if (value.isEmpty()) continue;
        if (form_decode(pair.left(eq)) == key) return value;
    }
    return std::nullopt;
}

// Returns the index just past the blank line, or -1 while it has not arrived. "GET / HTTP/1.0"
// with two CRLFs gives 14 + 4 = 18; bare line feeds are accepted as well.
qsizetype head_end(const QByteArray& data) {
    const qsizetype crlf = data.indexOf("\r\n\r\n");
    if (crlf >= 0) return crlf + 4;
    const qsizetype lf = data.indexOf("\n\n");
    return lf >= 0 ? lf + 2 : -1;
}

}  // namespace

LoginCallbackListener::LoginCallbackListener() = default;

LoginCallbackListener::~LoginCallbackListener() { close(); }

void LoginCallbackListener::listen() {
    server_ = std::make_unique<QTcpServer>();
    server_->setMaxPendingConnections(8);
    if (!server_->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        // Copied before the reset below destroys the server that holds it.
        const QString text = server_->errorString();
        server_.reset();
        throw ListenerError(text);
    }
    // A listener that is started again must not offer the token of an earlier run.
    captured_token.reset();
    captured_state.reset();
}

quint16 LoginCallbackListener::port() const { return server_ ? server_->serverPort() : 0; }

bool LoginCallbackListener::is_listening() const { return server_ && server_->isListening(); }

// Leaves the captured values alone; the login worker reads them after closing. Calling it twice
// does no harm.
void LoginCallbackListener::close() {
    if (!server_) return;
    server_->close();
    server_.reset();
}

void LoginCallbackListener::serve_one(int wait_ms, const std::function<bool()>& give_up) {
    if (!server_) return;
    // A connection already queued is taken without waiting. Negative times are raised to 0 because
    // Qt reads -1 as waiting without limit.
    if (!server_->hasPendingConnections() && !server_->waitForNewConnection(std::max(0, wait_ms))) return;
    std::unique_ptr<QTcpSocket> socket(server_->nextPendingConnection());
    if (!socket) return;
    // Qt makes the server the socket's parent; detaching it leaves the unique_ptr as the only
    // owner.
    socket->setParent(nullptr);
    serve_connection(socket.get(), give_up);
    socket->abort();
}

void LoginCallbackListener::serve_connection(QTcpSocket* socket, const std::function<bool()>& give_up) {
    QByteArray data;
    // One deadline for the whole head, so a client sending a byte at a time does not extend it.
    QDeadlineTimer read_deadline(kReadTimeoutMs);
    qsizetype end = -1;
    while ((end = head_end(data)) < 0) {
        if (data.size() > kMaxRequestBytes) {
            // `end` is still -1 after the break, so respond() is skipped and only this reply is
            // sent.
            socket->write(error_reply(431, "Request Header Fields Too Large"));
            break;
        }
        if (give_up && give_up()) return;
        if (read_deadline.hasExpired()) return;
        // A peer may close right after sending, so bytes that are still buffered are read before
        // giving up.
        if (socket->state() != QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0) return;
        const int slice = int(std::min<qint64>(kPollSliceMs, std::max<qint64>(1, read_deadline.remainingTime())));
        // Reads at most one byte past the limit, enough to trigger the 431 above: with 16000 bytes
        // held, up to 385 more are taken.
        if (socket->bytesAvailable() > 0 || socket->waitForReadyRead(slice))
            data += socket->read(kMaxRequestBytes + 1 - std::min<qsizetype>(data.size(), kMaxRequestBytes));
    }
    if (end >= 0) socket->write(respond(data.left(end)));
    QDeadlineTimer write_deadline(kWriteTimeoutMs);
    // Without an event loop, buffered bytes leave only during these waits; closing at once could
    // cut the page short.
    while (socket->bytesToWrite() > 0 && !write_deadline.hasExpired() &&
           socket->state() == QAbstractSocket::ConnectedState) {
        if (give_up && give_up()) return;
        socket->waitForBytesWritten(kPollSliceMs);
    }
    socket->disconnectFromHost();
}

QByteArray LoginCallbackListener::respond(const QByteArray& head) {
    qsizetype line_end = head.indexOf('\n');
    if (line_end < 0) line_end = head.size();
    const QByteArray line = head.left(line_end).trimmed();
    const QList<QByteArray> words = line.split(' ');
    // Exactly three words are needed, as in "GET /callback?token=t&state=s HTTP/1.1". A doubled
    // space yields an empty extra word and so a 400.
    if (words.size() != 3 || words[0].isEmpty() || words[1].isEmpty() || !words[2].startsWith("HTTP/"))
        return error_reply(400, "Bad Request");
    if (words[0] != "GET") return error_reply(501, "Not Implemented");

    QByteArray target = words[1];
    const qsizetype hash = target.indexOf('#');
    if (hash >= 0) target.truncate(hash);
    const qsizetype question = target.indexOf('?');
    const QByteArray path = question >= 0 ? target.left(question) : target;
    const QByteArray query = question >= 0 ? target.mid(question + 1) : QByteArray();
    // The path must match exactly, so "/callback/" also gets a 404. The captured values stay
    // untouched and the login goes on.
    if (path != "/callback") return status_only(404, "Not Found");

    // Both are overwritten together, so a token is never paired with the state of another request;
    // a missing value empties its field.
    captured_token = first_value(query, QStringLiteral("token"));
    captured_state = first_value(query, QStringLiteral("state"));
    return page_reply();
}

}  // namespace sorvane::account::detail
