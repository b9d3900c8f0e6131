#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "core/build_once.h"
#include "core/error.h"
#include "core/lru_cache.h"
#include "stores/thread_handles.h"

// Word lookups, kanji lookups and radical search over the dictionary database
// (data/dict/jamdict.db, built at set-up by tools/data/build-dictionary.sh);
// the database's layout is read in dictionary_file.h.
namespace sorvane::language {

class WrittenReadings;
namespace detail {
class DictionaryFile;
}

// One dictionary entry, its senses flattened.
struct DictEntry {
    QString word;
    QString reading;
    QStringList glosses;  // at most five, sense by sense
    QStringList pos;
    QStringList notes;
    QStringList antonyms;
    QStringList see_also;
    std::optional<QString> source_lang;  // loan-word source language
    QStringList kana_forms{};            // every reading of the entry; `reading` comes first unless there is none

    bool operator==(const DictEntry&) const = default;
};

// One sense of an entry.
struct Sense {
    QStringList pos;
    QStringList glosses;
};

struct KanjiInfo {
    QString literal;
    QStringList meanings;
    QStringList on_readings;
    QStringList kun_readings;
    QStringList components;
    std::optional<int> grade;

    bool operator==(const KanjiInfo&) const = default;
};

// The radical data cannot be read for a while (a locked database file).
class DictionaryError : public Error {
public:
    using Error::Error;
};

// A reader over one database file with its memos. Each thread that looks
// something up gets its own read-only handle, opened on its first lookup.
// Results are shared with the memos: treat them as read-only values.
//
// A missing file is not an error: lookups answer empty (and the answer is
// memoised), the radical functions answer empty without keeping it. A query
// that fails for a while (a locked file) answers empty and is not memoised,
// so the next call tries again. A file that cannot be used at all (damaged,
// empty, of another layout, unreadable, or no regular file) counts as
// missing, said once in the log: nothing is read from it again until another
// file takes its place, and nothing of its empty answers is memoised.
class Dictionary {
public:
    static constexpr std::size_t kMemoSize = 2048;

    explicit Dictionary(QString db_path);
    ~Dictionary();
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;

    const QString& path() const { return db_path_; }

    // Entries whose headword or reading is `word`, then, for English text,
    // those whose first gloss is it (see gloss_names_word; NFKC-folded): what
    // a Latin word in Japanese text stands for. `word` is echoed in every entry.
    QList<DictEntry> lookup(const QString& word);
    // The entries whose headword or reading is `text` or, for English text,
    // any of whose glosses is it (folded as gloss_key), each under its own
    // headword; glosses and parts of speech only.
    QList<DictEntry> lookup_alternatives(const QString& text);
    // The readings of each entry written `written` (a form with kanji), the
    // usual entry first, each entry's usual reading first; empty when there
    // is no such entry. Every written form's readings are read once (on the
    // first call of a reader that finds the file) and then answered from
    // memory; concurrent first callers wait for that one read.
    QList<QStringList> readings_of(const QString& written);
    // The senses of the first entry written `written` (with kanji) and read
    // `reading`; empty when there is none. Not memoised: asked for a few words only.
    QList<Sense> senses(const QString& written, const QString& reading);
    // Whether `written` (with kanji) is a form the dictionary marks as an
    // everyday word. Not memoised either.
    bool is_common_form(const QString& written);
    // One record per kanji of `text`, in order of first appearance.
    QList<KanjiInfo> lookup_kanji(const QString& text);
    // Every radical, by code point. Throws DictionaryError on a file that
    // cannot be read for a while (locked), never on one that cannot be used.
    QStringList list_radicals();
    // Opens this thread's handle and prepares its lookup statements now,
    // memoising nothing. Failures are left for the lookups.
    void open_handle();
    // Kanji holding all of `radicals`, by code point. Throws as
    // list_radicals does.
    QStringList search_by_radicals(const QStringList& radicals);
    // Closes this thread's handle, giving back the file's pages it mapped
    // in; the next lookup opens it again.
    void close_handle();
    // Why the file finds nothing at all, one sentence naming it (missing,
    // empty, damaged, …), as the last lookup that reached it found; empty
    // while it is usable, not looked at yet, or replaced since.
    QString problem();

private:
    using Handle = detail::DictionaryFile;
    struct RadicalIndex {
        QStringList sorted_radicals;
        std::unordered_map<QString, std::vector<char32_t>> kanji_by_radical;  // each sorted
    };

    using Stamp = std::array<qint64, 6>;
    // Why the file at the path gives nothing, while that file is there.
    struct Problem {
        std::optional<Stamp> stamp;  // none: no file
        QString text;
        bool unusable = false;  // not read again until another file is there
    };

    // Runs `read` over this thread's handle in one read transaction. Throws
    // DatabaseMissing for a missing file, DatabaseUnusable for one that
    // cannot be used (told once), DictionaryError for a failed query.
    template <class Read>
    auto read_file(Read&& read) -> std::invoke_result_t<Read&, Handle&>;
    // What `read` gives: empty for a missing file, nothing for one that
    // cannot be used or a failed query.
    template <class Read>
    auto answer(Read&& read) -> std::optional<std::invoke_result_t<Read&, Handle&>>;
    // The memo's answer for `key`, else `read`'s, kept unless it is nothing.
    template <class Result, class Read>
    Result memoised(core::LruCache<QString, Result>& memo, const QString& key, Read&& read);
    // Throws DatabaseUnusable while the file found unusable is still there.
    Handle& get_jam();
    bool known_unusable();
    void note_missing();
    // Closes this thread's handle; the file is remembered and told once.
    void unusable(const QString& why);
    const RadicalIndex* radical_index();
    // Null when the written forms cannot be read or do not fit the table;
    // the query answers then.
    const WrittenReadings* written_readings();

    QString db_path_;
    stores::ThreadHandles<Handle> handles_;
    core::LruCache<QString, QList<DictEntry>> lookup_memo_{kMemoSize};
    core::LruCache<QString, QList<DictEntry>> alternatives_memo_{kMemoSize};
    core::LruCache<QString, QList<KanjiInfo>> kanji_memo_{kMemoSize};
    core::LruCache<QString, QList<QStringList>> readings_memo_{kMemoSize};  // for the query only
    core::BuildOnce<RadicalIndex> radicals_;
    core::BuildOnce<WrittenReadings> written_forms_;
    std::mutex problem_mutex_;
    std::optional<Problem> problem_;
    std::optional<std::optional<Stamp>> told_;  // the file last told of
};

// The shipped database: APP_ROOT/data/dict/jamdict.db.
QString dictionary_db_path();
Dictionary& dictionary();

QList<DictEntry> lookup(const QString& word);
QList<DictEntry> lookup_alternatives(const QString& text);
QList<KanjiInfo> lookup_kanji(const QString& text);
QStringList list_radicals();
QStringList search_by_radicals(const QStringList& radicals);

// Whether `gloss` is `word` itself, the case of the first letter aside
// (google: Google); an acronym (WAS for was) is another word.
bool gloss_names_word(QStringView gloss, QStringView word);

}  // namespace sorvane::language
