#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QThread>
#include <QtGlobal>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <type_traits>

#include "core/thread_order.h"

namespace sorvane::testing {

// A loopback port that was free a moment ago, for a server the test starts
// on it later.
inline quint16 free_local_port() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// A loopback port that refuses every connection: a socket bound to it that
// never listens, held for the whole process, so no other test's server on
// this machine can be given the port meanwhile.
inline quint16 closed_local_port() {
    static const quint16 port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            qFatal("closed_local_port: no loopback socket");
        return ntohs(address.sin_port);
    }();
    return port;
}

// Waits for a thread the test started to end. The bound is generous, for a
// machine kept busy by other builds; past it the test fails, yet the call still
// asks the thread to stop and waits for it: its owner is often a local of the
// test, and destroying a running QThread ends the whole process.
inline ::testing::AssertionResult joined(QThread& thread,
                                         std::chrono::milliseconds bound = std::chrono::seconds(60)) {
    if (thread.wait(QDeadlineTimer(bound))) {
        core::mark_thread_joined(&thread);
        return ::testing::AssertionSuccess();
    }
    thread.requestInterruption();
    thread.quit();
    thread.wait();
    core::mark_thread_joined(&thread);
    return ::testing::AssertionFailure() << "the thread ran longer than " << bound.count() << " ms";
}

// Runs `fn` on a thread of its own and returns what it returns. For test code
// that starts a child process: Qt starts it with clone(CLONE_VM | CLONE_VFORK),
// and afterwards the race checker no longer orders what the starting thread
// did, before or after, with other threads. A thread that only starts the
// child keeps that away from the test's own thread. So `fn` captures by
// value: it must not read the caller's memory, which the caller may change
// again once this returns.
template <class Fn>
auto on_own_thread(Fn fn) {
    using Result = std::invoke_result_t<Fn&>;
    if constexpr (std::is_void_v<Result>) {
        std::thread(std::move(fn)).join();
    } else {
        std::optional<Result> result;
        std::thread([&result, fn = std::move(fn)]() mutable { result.emplace(fn()); }).join();
        return std::move(*result);
    }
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

// Keeps an environment variable's value (or its absence) and puts it back
// however the scope ends; the second form also sets it for the scope.
class ScopedEnv {
public:
    explicit ScopedEnv(const char* name)
        : name_(name), was_set_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {}
    ScopedEnv(const char* name, const QByteArray& value) : ScopedEnv(name) { qputenv(name, value); }
    ~ScopedEnv() { was_set_ ? qputenv(name_, old_) : qunsetenv(name_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool was_set_;
    QByteArray old_;
};

// The file's bytes, or "<unreadable>".
inline QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Writes `data` to `path`, making its folder first.
inline void write_file(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(data);
}

}  // namespace sorvane::testing
