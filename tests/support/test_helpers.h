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
#include <chrono>
#include <functional>

#include "core/thread_order.h"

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
