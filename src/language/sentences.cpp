#include "language/sentences.h"

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <unordered_map>
#include <vector>

#include "core/error.h"
#include "core/paths.h"

namespace sorvane::language {
namespace {

// How many of the shortest matching sentences the example is drawn from.
constexpr int CANDIDATE_POOL = 8;

// Set once this thread's connections are closed (plain bool: still readable
// after the holder below is gone).
thread_local bool t_connections_closed = false;

// The current thread's open databases, one per ExampleSentences, closed when
// the thread ends.
struct ThreadConnections {
    std::unordered_map<std::uint64_t, sqlite3*> by_source;
    ~ThreadConnections() {
        for (auto& [serial, db] : by_source) sqlite3_close_v2(db);
        by_source.clear();
        t_connections_closed = true;
    }
};
thread_local ThreadConnections t_connections;

std::atomic<std::uint64_t> next_serial{1};

[[noreturn]] void fail(sqlite3* db, const char* what) {
    throw Error(QStringLiteral("Example sentences: %1: %2")
                    .arg(QString::fromUtf8(what), QString::fromUtf8(sqlite3_errmsg(db))));
}

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail(db, "query");
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* get() const { return stmt_; }
    sqlite3* db() const { return db_; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

QString column_text(sqlite3_stmt* stmt, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (!text) return QString();
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
}

ExampleSentences& installed_sentences() {
    // Never destroyed: it must outlive every thread that may still ask.
    static ExampleSentences* sentences = new ExampleSentences(sentences_db_path());
    return *sentences;
}

}  // namespace

QString sentences_db_path() { return core::app_root_file(QStringLiteral("data/sentences/tatoeba.db")); }

std::optional<ExampleSentence> example_sentence(const QString& dictionary_form) {
    return installed_sentences().example_sentence(dictionary_form);
}

ExampleSentences::ExampleSentences(QString db_path) : db_path_(std::move(db_path)), serial_(next_serial.fetch_add(1)) {}

ExampleSentences::~ExampleSentences() {
    // Other threads' connections close when those threads end.
    if (t_connections_closed) return;
    auto it = t_connections.by_source.find(serial_);
    if (it != t_connections.by_source.end()) {
        sqlite3_close_v2(it->second);
        t_connections.by_source.erase(it);
    }
}

sqlite3* ExampleSentences::get_conn() {
    if (unavailable_.load()) return nullptr;
    auto& open = t_connections.by_source;
    if (auto it = open.find(serial_); it != open.end()) return it->second;
    if (!QFileInfo::exists(db_path_)) {
        unavailable_.store(true);
        return nullptr;
    }
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(db_path_);
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const QString message = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close_v2(db);
        throw Error(QStringLiteral("Example sentences: open %1: %2").arg(db_path_, message));
    }
    open.emplace(serial_, db);
    return db;
}

std::optional<ExampleSentence> ExampleSentences::example_sentence(const QString& dictionary_form) {
    // The connection comes first: even an empty form opens it, or finds the
    // file missing.
    sqlite3* db = get_conn();
    if (!db || dictionary_form.isEmpty()) return std::nullopt;

    Statement query(db,
                    "SELECT s.jp, s.en FROM sentences s "
                    "JOIN sentence_words w ON w.sentence_id = s.id "
                    "WHERE w.dictionary_form = ?1 ORDER BY s.length ASC LIMIT ?2");
    const QByteArray form = dictionary_form.toUtf8();
    if (sqlite3_bind_text(query.get(), 1, form.constData(), static_cast<int>(form.size()), SQLITE_TRANSIENT) !=
            SQLITE_OK ||
        sqlite3_bind_int(query.get(), 2, CANDIDATE_POOL) != SQLITE_OK)
        fail(db, "query");

    std::vector<ExampleSentence> rows;
    int rc;
    while ((rc = sqlite3_step(query.get())) == SQLITE_ROW)
        rows.push_back({column_text(query.get(), 0), column_text(query.get(), 1)});
    if (rc != SQLITE_DONE) fail(db, "query");
    if (rows.empty()) return std::nullopt;
    return rows[QRandomGenerator::global()->bounded(static_cast<quint32>(rows.size()))];
}

}  // namespace sorvane::language
