#pragma once

#include <QString>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>

#include "stores/sqlite_db.h"

// Schema versions of the store files and the rules every store keeps:
//
// - Each store opens a fresh connection per operation (open_store_file; the
//   word-seen log keeps one per thread instead), runs
//   its CREATE TABLE IF NOT EXISTS statements outside any transaction (they
//   always describe the newest layout), then apply_migrations with its target
//   version and steps. Every public operation runs through run_operation.
// - Tables: first column `id INTEGER PRIMARY KEY AUTOINCREMENT`, every other
//   column NOT NULL; no foreign key, trigger or view; no pragma but the
//   schema version. No index either, but for the word-seen log, which every
//   word card counts in, and the translation history's full-text index (an
//   FTS5 trigram table kept by triggers, so every writer keeps it current).
// - Times are written in the stores' time form (core::iso_utc /
//   core::utc_now_iso: UTC to the second, "+00:00"), so comparing them as text
//   is comparing them in time; counts "since" a time use `>=` on that text.
// - Text search binds like_contains_pattern(query) to LIKE; a query holding
//   NUL (which LIKE would read as its end) is matched as literal text.
// - Each store is a module of free functions in its own namespace,
//   sorvane::stores::<module> (several stores share operation names such as
//   recent and clear), with its opener in an anonymous namespace.
namespace sorvane::stores {

// A migration step: brings the file from the version below its key to its
// key. Steps look before they change, so running one twice does no harm.
using MigrationStep = std::function<void(Connection&)>;
using MigrationSteps = std::map<int, MigrationStep>;

// Brings the file's schema version (PRAGMA user_version) up to
// `target_version`, running the steps of the versions in between in one
// write-locked transaction and recording each version as it is reached. A
// file at or above the target is left as it is, without taking the lock. On
// an error everything the call did is rolled back and the error passes on.
// `conn` must have no open transaction.
void apply_migrations(Connection& conn, int target_version, const MigrationSteps& steps);

// A store's connection: the file at `path` opened with open_store_file, each
// of `create` (CREATE TABLE / INDEX IF NOT EXISTS) run outside any
// transaction, then the schema brought to `target_version`.
Connection open_store(const QString& path, std::initializer_list<QString> create, int target_version,
                      const MigrationSteps& steps = {});

// Rows of `table`, all of them or those whose `timestamp` is at or after
// `since_iso`, as one store operation. `table` is always one of the stores'
// own constant names.
qint64 count_rows(Connection conn, const QString& table);
qint64 count_rows_since(Connection conn, const QString& table, const QString& since_iso);

// The stored schema version.
int schema_version(Connection& conn);

// The LIKE pattern for "contains `query`": the query is used unchanged, so
// "%" and "_" inside it stay wildcards. Always bind it as a parameter.
QString like_contains_pattern(const QString& query);

// The FTS5 query (for a trigram table, any detail level) whose matches
// include every row that like_contains_pattern(query) matches: the distinct
// trigrams of its literal runs (the text between "%" and "_"), at most 16,
// each quoted, joined by AND. Nothing when no run has three characters, or
// the query holds NUL: such a query needs the scan.
std::optional<QString> trigram_prefilter(const QString& query);

// Whether SQLite takes `pattern` for LIKE on `conn`; a longer one fails the
// statement ("pattern too complex").
bool like_pattern_fits(Connection& conn, const QString& pattern);

}  // namespace sorvane::stores
