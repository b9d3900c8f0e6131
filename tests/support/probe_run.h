#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QThread>

// Probe programs: small Qt programs that the X11 tests run on a private
// display and that print what they found as key=value lines.
namespace sorvane::testing {

// Runs the event loop for `ms` milliseconds (inside a probe).
inline void settle(int ms) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// Runs `program` on `display` and collects its key=value lines, plus "exit"
// with its exit code; nothing when it does not end within a minute.
inline QMap<QString, QString> run_probe(const QString& display, const QString& program, const QStringList& args) {
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    probe.setProcessEnvironment(env);
    probe.start(program, args);
    QMap<QString, QString> out;
    if (!probe.waitForFinished(110000)) {  // under the test's own limit of 120 s
        probe.kill();
        probe.waitForFinished();
        return out;
    }
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0) out.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    out.insert("exit", QString::number(probe.exitCode()));
    return out;
}

}  // namespace sorvane::testing
