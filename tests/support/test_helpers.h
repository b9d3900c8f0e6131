#pragma once

#include <QHostAddress>
#include <QString>
#include <QTcpServer>

#include <functional>

namespace sorvane::testing {

// A loopback port that nothing listens on (it was free a moment ago), for
// "connection refused" cases.
inline quint16 closed_local_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// The message of the `E` that `call` throws, or a marker when it throws none.
// Any other error type escapes and fails the test.
template <class E>
QString error_message_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const E& e) {
        return QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

}  // namespace sorvane::testing
