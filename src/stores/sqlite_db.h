#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.h"

struct sqlite3;
struct sqlite3_stmt;

// A small RAII layer over the SQLite C API, shared by every store.
//
// How a store uses it:
//
//   Connection connect() {                      // the store's own opener
//       Connection conn = open_store_file(core::history_db_path());
//       conn.execute(kCreateTable);             // runs outside any transaction
//       apply_migrations(conn, 1, {});          // sqlite_schema.h
//       return conn;
//   }
//
//   qint64 add(const QString& text) {
//       return run_operation(connect(), [&](Connection& c) {
//           c.execute("INSERT INTO t (text) VALUES (?)", text);  // opens the transaction
//           return c.last_insert_rowid();
//       });                                      // committed here, then closed
//   }
//
// Values always go in as bound parameters (`?` in the statement text); the
// text of a statement is never built from outside input.
namespace sorvane::stores {

// A failed SQLite call, with SQLite's own message ("database is locked", …).
class SqliteError : public sorvane::Error {
public:
    SqliteError(int code, const QString& message) : sorvane::Error(message), code_(code) {}

    // SQLite's extended result code; primary_code() is its low byte.
    int code() const { return code_; }
    int primary_code() const { return code_ & 0xff; }
    // The database was locked by another connection past the wait.
    bool is_busy() const;
    // The file is not a sound database: damaged, or no database at all.
    bool is_damaged() const;
    // The file itself cannot be used: damaged, no database, or it cannot be
    // opened, read or written (a folder at its path, no permission, I/O).
    bool is_unusable_file() const;

private:
    int code_;
};

// One prepared statement. Belongs to the connection that prepared it and must
// not outlive it. Move-only; finalised on destruction, or, when the connection
// keeps it (Connection::prepare_cached), reset and unbound for the next use.
class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters by position, counted from 1.
    Statement& bind(int index, qint64 value);
    Statement& bind(int index, int value) { return bind(index, qint64(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, const QString& value);
    Statement& bind(int index, const char* value) { return bind(index, QString::fromUtf8(value)); }
    Statement& bind(int index, std::nullptr_t);
    template <class T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, nullptr);
    }

    // Binds the values to positions 1, 2, … in order.
    template <class... Values>
    Statement& bind_all(const Values&... values) {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // Advances to the next row: true when a row can be read, false when the
    // statement has finished. A data-changing statement (INSERT, UPDATE,
    // DELETE, REPLACE) run while no transaction is open first opens one with
    // a plain BEGIN, so a store operation's writes commit or roll back
    // together.
    bool step();
    // Steps until the statement has finished.
    void run();
    // Makes the statement ready to run again; bound values are cleared.
    void reset();

    // Columns of the current row, counted from 0.
    int column_count() const;
    bool is_null(int column) const;
    qint64 int64(int column) const;
    double real(int column) const;
    QString text(int column) const;
    // The column's text as UTF-8, valid until the next step or reset.
    QByteArrayView utf8(int column) const;

private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* stmt, bool changes_data, bool kept = false);
    void check_bind(int rc);
    void release() noexcept;

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    bool changes_data_ = false;
    bool kept_ = false;
};

// One connection to a database file. Move-only; closed on destruction, which
// discards anything not committed.
class Connection {
public:
    // Opens (and creates when missing) the file. A statement that finds the
    // database locked waits up to `busy_timeout_ms` before failing busy.
    static Connection open(const QString& path, int busy_timeout_ms = 5000);
    // Opens an existing file for reading only, for use on one thread.
    static Connection open_read_only(const QString& path, int busy_timeout_ms);
    // Opens an existing file for reading only, for use on one thread, taking
    // no locks and never looking for changes: for data files nothing writes
    // while they are open. Spares each read its file-locking system calls.
    static Connection open_immutable(const QString& path);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Exactly one SQL statement; trailing text after it is an error.
    Statement prepare(const QString& sql);

    // The statement kept in `slot` (a small number the caller gives each of
    // its statements), prepared from `sql` on first use and kept until the
    // connection closes: for statements a long-lived connection runs often.
    Statement prepare_cached(std::size_t slot, const char* sql);

    // Prepares, binds and runs one statement to its end.
    template <class... Values>
    void execute(const QString& sql, const Values&... values) {
        prepare(sql).bind_all(values...).run();
    }

    // The first column of the first row, or nothing when no row comes back
    // (or its value is NULL).
    template <class... Values>
    std::optional<qint64> query_int64(const QString& sql, const Values&... values) {
        Statement st = prepare(sql);
        st.bind_all(values...);
        if (!st.step() || st.is_null(0)) return std::nullopt;
        return st.int64(0);
    }
    template <class... Values>
    std::optional<double> query_real(const QString& sql, const Values&... values) {
        Statement st = prepare(sql);
        st.bind_all(values...);
        if (!st.step() || st.is_null(0)) return std::nullopt;
        return st.real(0);
    }

    qint64 last_insert_rowid() const;
    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    int changes() const;
    // A transaction is open (explicit, or opened by a data-changing statement).
    bool in_transaction() const;
    // Commits the open transaction; nothing when none is open.
    void commit();
    // Rolls back the open transaction; nothing when none is open.
    void rollback();

    const QString& path() const { return path_; }
    sqlite3* handle() const { return db_; }

private:
    Connection(sqlite3* db, QString path) : db_(db), path_(std::move(path)) {}
    void close() noexcept;

    sqlite3* db_ = nullptr;
    QString path_;
    struct Kept {
        sqlite3_stmt* stmt = nullptr;
        bool changes_data = false;
    };
    std::vector<Kept> kept_;
};

// What tells one file at `path` from another written there later (its
// device, inode, size, modification and change times and mode: the change
// time also moves when only its permissions change); nothing when there is
// no file.
using FileStamp = std::optional<std::array<qint64, 6>>;
FileStamp file_stamp(const QString& path);

// Creates the folder that holds `path` (with missing parents), then opens the
// file with the stores' 5-second lock wait. Throws sorvane::Error when the
// folder cannot be made, SqliteError when the file cannot be opened.
Connection open_store_file(const QString& path);

// Runs `body(connection)` as one store operation: what the body wrote is
// committed when it returns normally; when it throws, the open transaction is
// rolled back (quietly) and the same error passes on. A failing commit passes
// its own error on. The connection is closed in every case, and the body's
// result is handed back only after the commit.
template <class Body>
auto run_operation(Connection conn, Body&& body) -> std::invoke_result_t<Body&, Connection&> {
    using Result = std::invoke_result_t<Body&, Connection&>;
    auto quiet_rollback = [&conn] {
        try {
            conn.rollback();
        } catch (...) {
            // The body's error is the one worth reporting.
        }
    };
    if constexpr (std::is_void_v<Result>) {
        try {
            body(conn);
        } catch (...) {
            quiet_rollback();
            throw;
        }
        conn.commit();
    } else {
        std::optional<Result> result;
        try {
            result.emplace(body(conn));
        } catch (...) {
            quiet_rollback();
            throw;
        }
        conn.commit();
        return std::move(*result);
    }
}

}  // namespace sorvane::stores
