#pragma once

#include <QString>
#include <exception>

// error.log in the data folder: one entry per uncaught error. Writing an
// entry never fails and never throws.
namespace sorvane::core {

inline constexpr qint64 kErrorLogMaxBytes = 1'000'000;

QString error_log_path();

// Appends one entry: a header line with the local time and the context (if
// any), the report (trace lines, then "Type: message"), and a blank line.
void log_exception(const QString& type_name, const QString& message, const QString& trace = {},
                   const QString& context = {}) noexcept;
void log_exception(const std::exception& error, const QString& context = {}) noexcept;
// For a catch (...) block: logs whatever is in flight.
void log_exception(std::exception_ptr error, const QString& context = {}) noexcept;

// The two context texts of the uncaught-error paths.
QString gui_thread_context();
QString worker_thread_context(const QString& thread_name);

// The readable type name of an error object.
QString error_type_name(const std::exception& error);
// The error's class name without its namespaces, ": " and its text
// ("OcrError: no engine"): how workers word a failure they report.
QString error_kind_text(const std::exception& error);

// Logs an uncaught error, of the GUI thread or a worker's, and repeats it on
// standard error (log.txt when there is no terminal).
void report_uncaught(std::exception_ptr error, const QString& context) noexcept;

// Runs the body of a GUI-thread handler; an error it does not handle is
// reported as an uncaught one of the GUI thread and goes no further (never
// through Qt's signal or event delivery). False when one escaped.
template <class Fn>
bool gui_guarded(Fn&& fn) noexcept {
    try {
        fn();
        return true;
    } catch (...) {
        report_uncaught(std::current_exception(), gui_thread_context());
        return false;
    }
}

}  // namespace sorvane::core
