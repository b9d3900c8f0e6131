/*
 * Carries out one HTTP/1.x request over a socket and waits for its answer in a local event loop.
 * exchange checks the address, takes an idle connection from the calling thread's pool if there is
 * one, and has attempt do the work. There, socket signals feed the arriving bytes to a
 * ResponseReader, a state machine that says when the answer is whole, too large or malformed,
 * while timers watch for silence, the deadline and cancellation. Whichever ends the wait first
 * decides the result. Afterwards the socket goes back to the pool or is aborted.
 */
#include "services/http_exchange.h"

#include <QEventLoop>
#include <QHash>
#include <QNetworkReply>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThreadStorage>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace sorvane::services::detail {
namespace {

using E = QNetworkReply;

// How often a waiting call asks whether its caller gave up.
constexpr int kCancelPollMs = 50;
// What Qt may buffer from the socket before we have read it.
constexpr qint64 kSocketBufferBytes = 256 * 1024;
// A response head or chunk-size line longer than this is not HTTP.
constexpr qsizetype kMaxHeadBytes = 64 * 1024;
constexpr qsizetype kMaxChunkLineBytes = 1024;

QString origin_key(const QUrl& url) {
    return url.scheme() + QStringLiteral("://") + url.host(QUrl::FullyEncoded) + u':' +
           QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

// Idle keep-alive connections of one thread, one per origin.
class ConnectionPool {
public:
    // Deletes the sockets still idle when their thread's storage is torn down.
    ~ConnectionPool() { qDeleteAll(idle_); }

    // The socket leaves the pool and the caller owns it, so a call nested in a waiting event loop
    // cannot be given the same one. Null means that a new connection is needed.
    std::unique_ptr<QAbstractSocket> take(const QString& key) {
        std::unique_ptr<QAbstractSocket> socket(idle_.take(key));
        // Closed meanwhile, or holding bytes nobody asked for: not reusable.
        if (socket && (socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0))
            socket.reset();
        return socket;
    }

    void put(const QString& key, std::unique_ptr<QAbstractSocket> socket) {
        // One socket is kept per key. An older one, perhaps put there by a nested call, is deleted
        // first, or the insert would lose the only pointer to it; deleting null does nothing.
        delete idle_.take(key);
        idle_.insert(key, socket.release());
    }

private:
    QHash<QString, QAbstractSocket*> idle_;
};

// Created on a thread's first use and owned by QThreadStorage, which deletes it when the thread
// ends. Sockets belong to the thread that made them, so a pool shared between threads would not
// work.
ConnectionPool& thread_pool() {
    static QThreadStorage<ConnectionPool*> pools;
    if (!pools.hasLocalData()) pools.setLocalData(new ConnectionPool);
    return *pools.localData();
}

// Puts socket errors into the QNetworkReply codes that callers compare and describe. Proxy
// failures share one code, and anything not listed becomes UnknownNetworkError.
int network_error_of(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return E::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError: return E::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError: return E::HostNotFoundError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError: return E::SslHandshakeFailedError;
    case QAbstractSocket::NetworkError: return E::TemporaryNetworkFailureError;
    case QAbstractSocket::ProxyConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionClosedError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
    case QAbstractSocket::ProxyNotFoundError:
    case QAbstractSocket::ProxyProtocolError:
    case QAbstractSocket::ProxyAuthenticationRequiredError: return E::UnknownProxyError;
    default: return E::UnknownNetworkError;
    }
}

// Builds head and body as one block. The fully encoded URL parts are plain ASCII, so toLatin1()
// loses nothing, and a fragment is not sent.
QByteArray request_bytes(const QUrl& url, const HttpRequest& request) {
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) target = "/";
    if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 address needs brackets, or its colons would run into the port: "::1" becomes
    // "[::1]".
    if (host.contains(':')) host = '[' + host + ']';
    const bool https = url.scheme() == QLatin1String("https");
    if (url.port() != -1 && url.port() != (https ? 443 : 80)) host += ':' + QByteArray::number(url.port());

    QByteArray out = request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : request.headers) {
        // Framing is ours to say.
        if (name.compare("Host", Qt::CaseInsensitive) == 0 || name.compare("Content-Length", Qt::CaseInsensitive) == 0 ||
            name.compare("Connection", Qt::CaseInsensitive) == 0 ||
            name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0)
            continue;
        out += name + ": " + value + "\r\n";
    }
    // An empty POST, PUT or PATCH still states a length of 0, so the server knows that no body
    // follows; a GET without a body sends no such header.
    if (!request.body.isEmpty() || request.method == "POST" || request.method == "PUT" || request.method == "PATCH")
        out += "Content-Length: " + QByteArray::number(request.body.size()) + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    return out + request.body;
}

// The socket side of one exchange: fed what arrives, says when the answer
// is whole.
class ResponseReader {
public:
    // The reader must know about HEAD because such an answer may state a Content-Length although
    // no body follows.
    ResponseReader(bool head_request, qint64 limit) : head_request_(head_request), limit_(limit) {}

    // More asks for further bytes; the other three are final, and attempt stops feeding after
    // them.
    enum class Step { More, Done, TooLarge, Broken };

    // Takes `data` and parses as far as it goes.
    Step feed(const QByteArray& data) {
        // Set by the first byte, even of an unfinished head. attempt uses it to tell a dead pooled
        // connection from an answer that broke off.
        seen_any_ = seen_any_ || !data.isEmpty();
        pending_ += data;
        for (;;) {
            switch (state_) {
            case State::Head: {
                const qsizetype end = pending_.indexOf("\r\n\r\n");
                // The end mark may be split between reads, so the bytes stay in `pending_` until
                // it is complete; the size check stops a head that never ends.
                if (end < 0) return pending_.size() > kMaxHeadBytes ? Step::Broken : Step::More;
                if (!parse_head(pending_.left(end))) return Step::Broken;
                pending_.remove(0, end + 4);
                if (interim_) continue;  // 100 Continue and the like: the real head follows
                // More means that start_body has chosen the next state, and the loop goes on at
                // once with body bytes that came along with the head.
                if (const Step s = start_body(); s != Step::More) return s;
                continue;
            }
            case State::Sized: {
                // Bytes past the stated length stay in `pending_`, which makes reusable() refuse
                // the connection.
                const qint64 take = std::min<qint64>(left_, pending_.size());
                response.body += pending_.left(take);
                pending_.remove(0, take);
                left_ -= take;
                return left_ == 0 ? Step::Done : Step::More;
            }
            case State::UntilClose:
                // No length was announced, so the limit is checked before each append and the
                // stored body never exceeds it. Only the server's close ends this state.
                if (response.body.size() + pending_.size() > limit_) return Step::TooLarge;
                response.body += pending_;
                pending_.clear();
                return Step::More;
            case State::ChunkSize: {
                const qsizetype eol = pending_.indexOf("\r\n");
                if (eol < 0) return pending_.size() > kMaxChunkLineBytes ? Step::Broken : Step::More;
                QByteArray line = pending_.left(eol);
                pending_.remove(0, eol + 2);
                // Anything after a semicolon is a chunk extension and is dropped: "1a;x=y" is read
                // as hex 1a, 26 bytes.
                const qsizetype semicolon = line.indexOf(';');
                if (semicolon >= 0) line.truncate(semicolon);
                bool ok = false;
                const qulonglong size = line.trimmed().toULongLong(&ok, 16);
                if (!ok) return Step::Broken;
                if (size == 0) {
                    state_ = State::Trailers;
                    continue;
                }
                // The stored body never exceeds the limit, so the difference is not negative.
                // Comparing unsigned, without adding, also keeps a huge size from overflowing and
                // makes the cast below exact.
                if (size > quint64(limit_ - response.body.size())) return Step::TooLarge;
                left_ = qint64(size);
                state_ = State::ChunkData;
                continue;
            }
            case State::ChunkData: {
                const qint64 take = std::min<qint64>(left_, pending_.size());
                response.body += pending_.left(take);
                pending_.remove(0, take);
                left_ -= take;
                if (left_ > 0) return Step::More;
                state_ = State::ChunkEnd;
                continue;
            }
            case State::ChunkEnd:
                // The line end after a chunk may itself be split between reads, so both bytes must
                // be there before they are judged.
                if (pending_.size() < 2) return Step::More;
                if (!pending_.startsWith("\r\n")) return Step::Broken;
                pending_.remove(0, 2);
                state_ = State::ChunkSize;
                continue;
            case State::Trailers: {
                const qsizetype eol = pending_.indexOf("\r\n");
                if (eol < 0) return pending_.size() > kMaxHeadBytes ? Step::Broken : Step::More;
                pending_.remove(0, eol + 2);
                // Trailer fields are thrown away one line at a time; the empty line ends the
                // answer.
                if (eol == 0) return Step::Done;
                continue;
            }
            }
        }
    }

    // The server closed the connection: whether that ends the answer.
    bool complete_at_close() const { return state_ == State::UntilClose; }
    bool seen_any() const { return seen_any_; }
    // Whether the connection may carry the next request.
    bool reusable() const {
        // Bytes left in `pending_` would be taken for the start of the next answer. A body that
        // ran until close has used up its connection, and HTTP/1.0 closes by default.
        return state_ != State::UntilClose && pending_.isEmpty() && http11_ &&
               !header_has("Connection", "close");
    }

    HttpResponse response;

private:
    // Head leads to Sized, UntilClose or ChunkSize, or ends the answer when there is no body.
    // Chunks cycle through ChunkSize, ChunkData and ChunkEnd until a size of 0 leads to Trailers.
    enum class State { Head, Sized, UntilClose, ChunkSize, ChunkData, ChunkEnd, Trailers };

    // Compares whole list items, ignoring case: "gzip, Chunked" has the token "chunked".
    bool header_has(const QByteArray& name, const QByteArray& token) const {
        for (const QByteArray& part : response.header(name).split(','))
            if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
        return false;
    }

    bool parse_head(const QByteArray& head) {
        // Splitting at '\n' leaves a '\r' on each line, which trimmed() removes.
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> status = lines.value(0).trimmed().split(' ');
        if (status.size() < 2 || !status[0].startsWith("HTTP/1.")) return false;
        bool ok = false;
        const int code = status[1].toInt(&ok);
        if (!ok || code < 100 || code > 999) return false;
        http11_ = status[0] != "HTTP/1.0";
        // 101 is not interim: no second head follows it, so waiting for one would stall.
        interim_ = code >= 100 && code < 200 && code != 101;
        // Returns before anything is stored, and the state stays Head, so the next head is parsed
        // as if it were the first.
        if (interim_) return true;
        response.status = code;
        response.headers.clear();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            if (line.isEmpty()) continue;
            const qsizetype colon = line.indexOf(':');
            // A line without a colon, or with nothing before it, spoils the whole head.
            if (colon <= 0) return false;
            response.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        return true;
    }

    // The order decides: answers that cannot have a body come first, then chunked, which overrides
    // a Content-Length, then the stated length, and last reading until close.
    Step start_body() {
        const int code = response.status;
        if (head_request_ || code == 204 || code == 304) return Step::Done;
        if (header_has("Transfer-Encoding", "chunked")) {
            state_ = State::ChunkSize;
            return Step::More;
        }
        if (response.has_header("Content-Length")) {
            bool ok = false;
            const qint64 length = response.header("Content-Length").trimmed().toLongLong(&ok);
            if (!ok || length < 0) return Step::Broken;
            // Refused on the announced size, before any of the body is stored.
            if (length > limit_) return Step::TooLarge;
            left_ = length;
            state_ = State::Sized;
            return length == 0 ? Step::Done : Step::More;
        }
        state_ = State::UntilClose;
        return Step::More;
    }

    const bool head_request_;
    const qint64 limit_;
    State state_ = State::Head;
    QByteArray pending_;
    // Bytes still due for the sized body or for the current chunk.
    qint64 left_ = 0;
    bool http11_ = true;
    bool interim_ = false;
    bool seen_any_ = false;
};

struct Attempt {
    ExchangeResult result;
    bool stale = false;  // a reused connection that the server had closed
};

// Owns `socket` for the whole call; null asks for a new connection. The handlers below capture
// locals by reference and run only while this function is active.
Attempt attempt(const QUrl& url, const HttpRequest& request, double wait_seconds, const QDeadlineTimer& deadline,
                std::unique_ptr<QAbstractSocket> socket) {
    // Must be read before `socket` is filled in below, since only a pooled connection can count as
    // stale.
    const bool reused = socket != nullptr;
    const bool https = url.scheme() == QLatin1String("https");
    if (!socket) {
        if (https) {
            if (!QSslSocket::supportsSsl()) return {{{}, ExchangeFailure::Network, E::SslHandshakeFailedError}, false};
            socket = std::make_unique<QSslSocket>();
        } else {
            socket = std::make_unique<QTcpSocket>();
        }
        // With a bounded buffer a fast server is held back until read_some takes the bytes. Pooled
        // sockets got this setting when they were made.
        socket->setReadBufferSize(kSocketBufferBytes);
    }

    Attempt out;
    ResponseReader reader(request.method == "HEAD", std::max<qint64>(0, request.max_body_bytes));
    const QByteArray outgoing = request_bytes(url, request);
    bool finished = false;
    QEventLoop loop;
    // The first call wins; later signals, such as a close after a complete answer, cannot change
    // the result.
    auto finish = [&](ExchangeFailure failure, int code = 0) {
        if (finished) return;
        finished = true;
        out.result.failure = failure;
        out.result.network_error = code;
        loop.quit();
    };

    QTimer idle;
    idle.setSingleShot(true);
    idle.setInterval(std::chrono::milliseconds(qint64(std::ceil(wait_seconds * 1000.0))));
    QObject::connect(&idle, &QTimer::timeout, &loop, [&] { finish(ExchangeFailure::Idle); });
    QTimer overall;
    overall.setSingleShot(true);
    // An expired deadline gives 0, so the timer fires as soon as the loop runs.
    overall.setInterval(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
    QObject::connect(&overall, &QTimer::timeout, &loop, [&] { finish(ExchangeFailure::Deadline); });
    // The caller may give up on the call while it waits.
    QTimer poll_cancel;
    poll_cancel.setInterval(std::chrono::milliseconds(kCancelPollMs));
    if (request.cancelled) {
        QObject::connect(&poll_cancel, &QTimer::timeout, &loop, [&] {
            if (request.cancelled()) finish(ExchangeFailure::Network, E::OperationCanceledError);
        });
    }

    QAbstractSocket* s = socket.get();
    auto read_some = [&] {
        // In slices, so a fast endless body is checked as it comes.
        while (!finished && s->bytesAvailable() > 0) {
            switch (reader.feed(s->read(64 * 1024))) {
            case ResponseReader::Step::More: break;
            case ResponseReader::Step::Done: finish(ExchangeFailure::None); break;
            case ResponseReader::Step::TooLarge: finish(ExchangeFailure::TooLarge); break;
            case ResponseReader::Step::Broken: finish(ExchangeFailure::Network, E::ProtocolFailure); break;
            }
        }
    };
    auto send = [&] {
        // Connecting is over, so sending gets a full wait of its own.
        idle.start();
        s->write(outgoing);
    };
    QObject::connect(s, &QAbstractSocket::readyRead, &loop, [&] {
        idle.start();
        read_some();
    });
    // Upload progress counts as a sign of life, so a long body does not run into the idle limit
    // while it still moves.
    QObject::connect(s, &QAbstractSocket::bytesWritten, &loop, [&] { idle.start(); });
    QObject::connect(s, &QAbstractSocket::disconnected, &loop, [&] {
        // The last bytes can arrive together with the close, so they are read before the answer is
        // judged incomplete.
        read_some();
        if (finished) return;
        if (reader.complete_at_close()) {
            finish(ExchangeFailure::None);
            return;
        }
        // Not one byte on a kept connection suggests that it was already dead, and exchange then
        // tries a new one.
        out.stale = reused && !reader.seen_any();
        finish(ExchangeFailure::Network, E::RemoteHostClosedError);
    });
    QObject::connect(s, &QAbstractSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) return;  // seen as `disconnected`
        if (reused && !reader.seen_any()) out.stale = true;
        finish(ExchangeFailure::Network, network_error_of(error));
    });

    if (reused) {
        // A pooled socket is already connected and would not emit `connected` or `encrypted`
        // again.
        send();
    } else if (https) {
        auto* ssl = static_cast<QSslSocket*>(s);
        // Waits for `encrypted` rather than `connected`, so no request byte leaves before the
        // handshake is done.
        QObject::connect(ssl, &QSslSocket::encrypted, &loop, send);
        ssl->connectToHostEncrypted(url.host(QUrl::FullyEncoded), quint16(url.port(443)));
        idle.start();
    } else {
        QObject::connect(s, &QAbstractSocket::connected, &loop, send);
        s->connectToHost(url.host(QUrl::FullyEncoded), quint16(url.port(80)));
        idle.start();
    }
    overall.start();
    if (request.cancelled) poll_cancel.start();
    // A handler may have finished already, and quit() has no effect on a loop that is not running
    // yet, so exec() would then wait with nothing left to end it.
    if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    idle.stop();
    overall.stop();
    poll_cancel.stop();
    // Cuts the handlers off first, so that abort() below does not run them and a pooled socket
    // does not keep them.
    s->disconnect(&loop);

    if (out.result.failure == ExchangeFailure::None) {
        out.result.response = std::move(reader.response);
        if (reader.reusable() && s->state() == QAbstractSocket::ConnectedState) {
            thread_pool().put(origin_key(url), std::move(socket));
            return out;
        }
    }
    socket->abort();
    return out;
}

}  // namespace

ExchangeResult exchange(const QUrl& url, const HttpRequest& request, double wait_seconds,
                        const QDeadlineTimer& deadline) {
    const QString scheme = url.scheme();
    // attempt treats anything but https as plain TCP, so other schemes must be stopped here.
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return {{}, ExchangeFailure::Network, E::ProtocolUnknownError};
    // A kept connection may have been closed by the server while idle: then
    // the request goes once more on a new one.
    const QString key = origin_key(url);
    if (std::unique_ptr<QAbstractSocket> kept = thread_pool().take(key)) {
        // A close that no event loop has processed yet is not visible to take(), so it shows only
        // here. The second attempt gets a fresh idle wait but the same deadline, and is the last,
        // as a new connection is never marked stale.
        Attempt first = attempt(url, request, wait_seconds, deadline, std::move(kept));
        if (!first.stale) return first.result;
    }
    return attempt(url, request, wait_seconds, deadline, nullptr).result;
}

}  // namespace sorvane::services::detail
