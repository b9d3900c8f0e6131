#pragma once

#include <QByteArray>
#include <QString>

// The few direct operating-system calls of start-up and autostart: the
// console streams, the log file that replaces them, plain file checks and
// the running executable. Errors come back as the system's own words.
namespace sorvane::platform::os {

enum class StdStream { Out, Err };

// Whether the stream has an open descriptor at all (a launcher may start us
// with it closed).
bool stream_open(StdStream stream);
// Whether the stream is a terminal.
bool stream_is_terminal(StdStream stream);

// Opens `path` for appending, made with mode 0644 when absent and emptied
// first when `truncate`; the descriptor is not inherited by child processes.
// Returns it, or -1 with the reason in `error`.
int open_for_append(const QString& path, bool truncate, QString* error);
// Writes all of `bytes`; false with the reason in `error`.
bool write_all(int fd, const QByteArray& bytes, QString* error);
void close_file(int fd);
// Makes `fd` this process's standard output and standard error, which child
// processes inherit, and closes it.
void replace_std_streams(int fd);

enum class Presence { Present, Absent, Unknown };
// Absent also when a folder on the way is a file; Unknown (with the reason
// in `error`) when the system cannot tell.
Presence presence(const QString& path, QString* error);
// Removes a file; true when it is gone or was never there, false with the
// reason in `error` otherwise.
bool remove_file(const QString& path, QString* error);

// Hands the heap's free pages back to the system, after a large release
// (the allocator keeps them otherwise); nothing where it cannot.
void return_free_heap();

// The running executable's absolute path, links resolved.
QString executable_path();

}  // namespace sorvane::platform::os
