#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "core/error.h"
#include "core/guarded_thread.h"

// Running the package installer as a child process for the install buttons
// of the optional engines: its merged output relayed line by line, the last
// lines kept for the failure text, and a time-out so that a hung installer
// never keeps an install running for ever.
namespace sorvane::core {

// How many of the most recent output lines a failure shows.
inline constexpr int kInstallTailLines = 15;
// Generous: a large engine over a slow line takes a long time.
inline constexpr int kInstallTimeoutMs = 60 * 60 * 1000;

// The child could not be started; the message says why.
class InstallStartError : public Error {
public:
    using Error::Error;
};

// Reading the child's output or waiting for it failed, or it outlived its
// time-out (it has been killed then).
class InstallProcessError : public Error {
public:
    using Error::Error;
};

struct InstallOutcome {
    // A child killed by a signal counts as minus the signal number.
    int exit_code = 0;
    // The most recent non-empty output lines, oldest first, at most
    // kInstallTailLines of them.
    QStringList tail;
};

// Runs `command` (program first) with standard error merged into standard
// output, read in the locale's encoding; input, working folder and
// environment are inherited. Each output line, with its trailing white space
// removed, goes to `on_line` unless nothing is left of it. Blocks until the
// child exits. Throws InstallStartError or InstallProcessError.
InstallOutcome run_install_process(const QStringList& command, const std::function<void(const QString&)>& on_line,
                                   int timeout_ms = kInstallTimeoutMs);

// The failure text of a run that exited with a code other than 0: the tail
// joined by line feeds, or "<installer> exited with code <n>" when the
// installer wrote nothing.
QString install_failure_text(const InstallOutcome& outcome, const QString& installer_name);

// Base of the install workers: every run emits any number of progress lines
// and then exactly one of done or failed. An error that escapes work() is
// logged and reported as failed, so an install button never stays disabled.
class InstallWorker : public GuardedThread {
    Q_OBJECT
public:
    explicit InstallWorker(QObject* parent = nullptr) : GuardedThread(parent) {}

signals:
    void progress(const QString& line);
    void done();
    void failed(const QString& reason);

protected:
    // Runs the installer, relaying each line as progress. Returns true when
    // it exited with 0; otherwise emits failed (the start error's text, or
    // the output tail, or the exit-code text) and returns false. Errors while
    // reading or waiting, the time-out included, are thrown.
    bool run_installer(const QStringList& command, const QString& installer_name, int timeout_ms = kInstallTimeoutMs);

    void report_unexpected(const QString& message) override;
};

}  // namespace sorvane::core
