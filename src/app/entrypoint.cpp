#include "app/entrypoint.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/main.h"
#include "core/addons.h"
#include "core/application.h"
#include "core/error.h"
#include "core/paths.h"

namespace sorvane::app::entrypoint {
namespace detail {
namespace {

bool descriptor_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

void set_if_absent(const char* name, const QString& value) {
    if (!qEnvironmentVariableIsSet(name)) qputenv(name, value.toLocal8Bit());
}

}  // namespace

ConsoleState console_state() {
    ConsoleState s;
    s.stdout_open = descriptor_open(STDOUT_FILENO);
    s.stderr_open = descriptor_open(STDERR_FILENO);
    s.stdout_terminal = s.stdout_open && ::isatty(STDOUT_FILENO) == 1;
    s.stderr_terminal = s.stderr_open && ::isatty(STDERR_FILENO) == 1;
    return s;
}

bool needs_log_file(const ConsoleState& s) {
    if (!s.stdout_open || !s.stderr_open) return true;
    // Started from a desktop launcher, autostart or a service manager: neither
    // stream reaches a terminal. A run from a shell keeps its console even
    // when one of the two streams is piped.
    return !s.stdout_terminal && !s.stderr_terminal;
}

void apply_model_cache_defaults() {
    const QDir models(core::app_dir_file(QStringLiteral("models")));
    set_if_absent("HF_HOME", QDir::toNativeSeparators(models.filePath(QStringLiteral("huggingface"))));
    set_if_absent("PADDLE_PDX_CACHE_HOME", QDir::toNativeSeparators(models.filePath(QStringLiteral("paddlex"))));
    set_if_absent("PADDLE_PDX_DISABLE_MODEL_SOURCE_CHECK", QStringLiteral("True"));
}

QByteArray banner(const QDateTime& local_time) {
    return "\n=== sorvane2 launched " + local_time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() +
           " ===\n";
}

int open_log_file(const QString& path) {
    const QFileInfo info(path);
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    if (info.exists() && info.size() > LOG_MAX_BYTES) flags |= O_TRUNC;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), flags, 0644);
    if (fd < 0)
        throw Error(QStringLiteral("Could not open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    const QByteArray line = banner(QDateTime::currentDateTime());
    if (::write(fd, line.constData(), size_t(line.size())) != line.size()) {
        const int error = errno;
        ::close(fd);
        throw Error(QStringLiteral("Could not write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error))));
    }
    return fd;
}

void redirect_console_to_log() {
    if (!QDir().mkpath(core::app_dir()))
        throw Error(QStringLiteral("Could not create the data folder %1.").arg(core::app_dir()));
    std::fflush(stdout);
    std::fflush(stderr);
    const int fd = open_log_file(core::app_dir_file(QStringLiteral("log.txt")));
    // dup2 clears close-on-exec, so child processes write here as well.
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    if (fd != STDOUT_FILENO && fd != STDERR_FILENO) ::close(fd);
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
}

bool has_selftest_switch(const QStringList& arguments_after_program) {
    return arguments_after_program.contains(QStringLiteral("--selftest"));
}

int run_selftest() {
    std::printf("sorvane2 self-test: no checks are available in this build.\n");
    std::fflush(stdout);
    return 1;
}

}  // namespace detail

bool needs_log_file() { return detail::needs_log_file(detail::console_state()); }

int run(int& argc, char** argv) {
    core::app_dir();
    core::activate();
    core::install_excepthooks();
    detail::apply_model_cache_defaults();
    if (needs_log_file()) detail::redirect_console_to_log();

    QStringList after_program;
    for (int i = 1; i < argc; ++i) after_program << QString::fromLocal8Bit(argv[i]);
    if (detail::has_selftest_switch(after_program)) return detail::run_selftest();
    return main(argc, argv);
}

}  // namespace sorvane::app::entrypoint
