#pragma once

#include <unistd.h>

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "language/dictionary.h"
#include "language/written_readings.h"
#include "stores/sqlite_db.h"

// The dictionary database as the importer writes it
// (tools/data/import_dictionary.py with dictionary-schema.sql and
// dictionary-lookup.sql): its tables and joined lists read back, and the
// folding the importer applies to the text it stores. The lookups above it
// (dictionary.h) know nothing of the layout.
namespace sorvane::language::detail {

// The database file is absent.
struct DatabaseMissing {};
// Something other than a regular file is at the path (a folder, a pipe).
struct DatabaseNotAFile {};

// One thread's read-only connection with its prepared statements. Opening
// throws DatabaseMissing when there is no file, DatabaseNotAFile for a
// folder or the like; reads throw stores::SqliteError.
class DictionaryFile {
public:
    static constexpr std::size_t kCardFields = 7;  // kanji .. see_also; the source follows
    static constexpr char kCardSeparator = '\x1e';
    static constexpr char kFieldSeparator = '\x1f';

    // One entry as a lookup shows it: its forms, and its senses' lists run
    // together sense by sense.
    struct Card {
        QStringList kanji, kana, glosses;
        QStringList pos, notes;  // without repeats
        QStringList antonyms, see_also;
        std::optional<QString> source;  // the first loan-word source code
    };
    struct Character {
        QString literal;
        std::optional<int> grade;
        QStringList meanings, on_readings, kun_readings, components;
    };

    // The change counter is read before the connection opens, so a write
    // that comes after is always seen.
    explicit DictionaryFile(const QString& path);

    DictionaryFile(const DictionaryFile&) = delete;
    DictionaryFile& operator=(const DictionaryFile&) = delete;

    // The connection takes no locks and keeps what it has read, so a file
    // written in place since (as tests do; the shipped file is replaced
    // whole) must be opened afresh. SQLite counts every commit in the header.
    bool file_changed() const { return change_counter() != counter_; }

    // The entries matching `text` as a headword or reading, then as an
    // English gloss, each part in the order the importer ranked them. `full`
    // reads what a lookup shows; otherwise the first written form, the kana
    // forms, glosses and parts of speech. Glosses past the shown five are not
    // read. With `named`, of the gloss matches only those whose first gloss
    // is that word are kept; the others are never built.
    std::vector<Card> entries(const QString& text, bool full, const QString* named = nullptr);

    // The senses (parts of speech, glosses) of the first entry written
    // `written` and read `reading`, in order.
    QList<Sense> senses(const QString& written, const QString& reading);

    // Whether an entry has the written form `written` marked as common.
    bool common_form(const QString& written);

    std::optional<Character> character(const QString& literal);

    // One read transaction over a whole lookup: the file is locked and
    // checked once instead of once per statement.
    class Reading {
    public:
        explicit Reading(DictionaryFile& handle) : handle_(handle) {
            handle.conn_.prepare_cached(kBegin, "BEGIN").step();
        }
        ~Reading() {
            try {
                handle_.conn_.prepare_cached(kCommit, "COMMIT").step();
            } catch (const stores::SqliteError&) {
                // A read has nothing to lose; the next lookup begins afresh.
            }
        }
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;

    private:
        DictionaryFile& handle_;
    };

    // The kana forms of the entries written `text`, entry by entry (common
    // entries first), each entry's in its own order.
    QList<QStringList> written_readings(const QString& text);

    // Every written form with its entries' readings, in the order
    // written_readings() gives them.
    WrittenReadings written_readings_table();

    // Every radical, and the kanji (one code point each) holding each one.
    std::pair<QStringList, std::unordered_map<QString, std::vector<char32_t>>> radicals();

private:
    enum StatementId {
        kFormMatch,
        kGlossMatch,
        kCard,
        kCards,
        kCharacter,
        kComponents,
        kWrittenReadings,
        kRadicals,
        kRadicalKanji,
        kFormCount,
        kEntryReadings,
        kWrittenForms,
        kSenses,
        kCommonForm,
        kBegin,
        kCommit,
        kStatementCount
    };

    using Statement = stores::Statement;

    Statement statement(StatementId id, const char* sql) { return conn_.prepare_cached(id, sql); }

    static stores::Connection open(const QString& path);
    // The file's descriptor, for its header. Only a regular file is opened:
    // a pipe at the path would hold the opening up for ever.
    static int open_regular(const QString& path);

    struct Found {
        qint64 id;
        bool read = false;
        Card card;
        const QString* named = nullptr;  // kept only if its first gloss is this word
    };

    // Appends the entries kept under (`key`, `kind`) that are not in `found`
    // yet, and with `named` only those whose first gloss is that word. A key
    // with many entries holds their cards as well, in one row, so they are
    // read together instead of one by one across the file, and a card that
    // is not wanted is left unread.
    void read_match(StatementId id, int kind, const QString& key, bool full, const QString* named,
                    std::vector<Found>& found);

    // A card as the match table keeps it: the entry_card columns joined with
    // a unit separator, the source marked with a leading '='.
    static bool split_kept_card(QByteArrayView kept, std::array<QByteArrayView, kCardFields + 1>& fields);

    // Whether the first item of newline-joined glosses is `word`, as
    // gloss_names_word() tells; decoded without a heap allocation.
    static bool first_gloss_names(QByteArrayView glosses, const QString& word);

    // Reads the cards not read yet, with one statement for all: its rows
    // come by id, each to its place.
    void read_cards(std::vector<Found>& found, bool full);

    // The list columns of a card (kanji to see_also) in `fields`, and its
    // loan-word source.
    void read_card(const std::array<QByteArrayView, kCardFields + 1>& fields, std::optional<QByteArrayView> source,
                   bool full, Card& out);

    // Appends the items of a newline-joined list that are not in `out` yet.
    // Parts of speech and notes come from a short list of labels, so each
    // label's text is made once per handle and shared.
    void append_labels(QByteArrayView joined, QStringList& out);

    // Bytes 24-27 of the header, big-endian; nothing when unreadable.
    std::optional<quint32> change_counter() const;

    struct LabelHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    static constexpr std::size_t kMaxLabels = 4096;

    // Closed also when the connection fails to open.
    struct File {
        explicit File(int descriptor) : fd(descriptor) {}
        File(const File&) = delete;
        File& operator=(const File&) = delete;
        ~File() {
            if (fd >= 0) ::close(fd);
        }
        const int fd;
    };

    File file_;
    std::optional<quint32> counter_;
    std::unordered_map<std::string, QString, LabelHash, std::equal_to<>> labels_;
    stores::Connection conn_;
};

// 嫌い・きらい・1 -> "嫌い (きらい)"; 国語・2 -> "国語".
QString clean_word_ref(const QString& raw);
// English name of a loan-word language code, or the code itself.
QString source_language_name(const QString& code);
// Search key of an English gloss or query; the importer folds glosses the same way.
QString gloss_key(const QString& text);

}  // namespace sorvane::language::detail
