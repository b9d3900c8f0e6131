#include "language/dictionary.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QChar>
#include <QStringDecoder>
#include <QVarLengthArray>
#include <QtEndian>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSet>
#include <string>
#include <string_view>
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/paths.h"
#include "language/written_readings.h"
#include "stores/sqlite_db.h"

Q_LOGGING_CATEGORY(lcDictionary, "sorvane2.dictionary")

namespace sorvane::language {
namespace {

// Loan-word language codes as the dictionary data give them.
constexpr std::array<std::pair<const char*, const char*>, 16> kSourceLangNames{{
    {"eng", "English"},
    {"fre", "French"},
    {"ger", "German"},
    {"por", "Portuguese"},
    {"dut", "Dutch"},
    {"spa", "Spanish"},
    {"ita", "Italian"},
    {"chi", "Chinese"},
    {"rus", "Russian"},
    {"lat", "Latin"},
    {"gre", "Greek"},
    {"kor", "Korean"},
    {"san", "Sanskrit"},
    {"ain", "Ainu"},
    {"haw", "Hawaiian"},
    {"tgl", "Tagalog"},
}};

// No kanji lives below the CJK radicals block; kana, Latin and punctuation
// need no query.
constexpr char32_t kFirstKanjiBlock = 0x2E80;

// The database file is absent: answered empty and memoised.
struct DatabaseMissing {};

// The file is one already found damaged: answered empty at once, never
// memoised, so a repaired file is read again.
struct DatabaseDamaged {};

// What tells one file at a path from another written there later.
std::optional<std::array<qint64, 4>> file_stamp(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return std::array<qint64, 4>{qint64(st.st_ino), qint64(st.st_size), qint64(st.st_mtim.tv_sec),
                                 qint64(st.st_mtim.tv_nsec)};
}

// Reading an existing file failed: answered empty, never memoised.
class QueryFailed : public DictionaryError {
public:
    using DictionaryError::DictionaryError;
};

// A dictionary entry shows at most this many glosses.
constexpr qsizetype kShownGlosses = 5;

QStringList split_list(const QString& joined) {
    if (joined.isEmpty()) return {};
    return joined.split(QLatin1Char('\n'));
}

// Calls `take` with each `separator`-separated item of `joined` (none when
// it is empty) until `take` answers false.
template <class Take>
void for_each_item(QByteArrayView joined, char separator, Take&& take) {
    const char* from = joined.data();
    const char* const last = from + joined.size();
    while (from != last) {
        const auto* end = static_cast<const char*>(std::memchr(from, separator, std::size_t(last - from)));
        if (!take(QByteArrayView(from, end ? end : last)) || !end) return;
        from = end + 1;
        if (from == last) {  // a trailing separator ends with an empty item
            take(QByteArrayView(from, qsizetype(0)));
            return;
        }
    }
}

// The number of items in a newline-joined list, so a list grows once.
qsizetype item_count(QByteArrayView joined) {
    return joined.isEmpty() ? 0 : 1 + qsizetype(std::count(joined.begin(), joined.end(), '\n'));
}

// Appends the first `limit` items of a newline-joined UTF-8 list.
void append_items(QByteArrayView joined, QStringList& out, qsizetype limit = -1) {
    const qsizetype count = item_count(joined);
    if (count == 0) return;
    out.reserve(out.size() + (limit < 0 ? count : std::min(count, limit)));
    for_each_item(joined, '\n', [&](QByteArrayView item) {
        if (out.size() == limit) return false;
        out.append(QString::fromUtf8(item));
        return true;
    });
}

// The lists are short: a scan beats hashing every item.
QStringList without_duplicates(const QStringList& items) {
    QStringList out;
    out.reserve(items.size());
    for (const QString& item : items)
        if (!out.contains(item)) out.append(item);
    return out;
}

// The code point `utf8` holds when it holds exactly one.
std::optional<char32_t> single_code_point(QByteArrayView utf8) {
    // Kanji are three bytes; anything else takes the long way.
    if (utf8.size() == 3) {
        const auto b = reinterpret_cast<const uchar*>(utf8.data());
        if ((b[0] & 0xF0) == 0xE0 && (b[1] & 0xC0) == 0x80 && (b[2] & 0xC0) == 0x80) {
            const char32_t cp = char32_t(b[0] & 0x0F) << 12 | char32_t(b[1] & 0x3F) << 6 | char32_t(b[2] & 0x3F);
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return cp;
        }
    }
    const QList<uint> cps = QString::fromUtf8(utf8).toUcs4();
    if (cps.size() != 1) return std::nullopt;
    return char32_t(cps.first());
}

// Glosses are English: text holding kana or kanji skips the gloss search.
bool written_in_japanese(const QString& text) {
    for (char32_t cp : text.toUcs4())
        if ((cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x9FFF) || cp >= 0x20000) return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// One thread's read-only connection with its prepared statements.

class Dictionary::Handle {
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
    explicit Handle(const QString& path)
        : file_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)),
          counter_(change_counter()),
          conn_(open(path)) {
        // Pages are read straight from the mapped file instead of copied in
        // by a system call each; the file is read-only here.
        try {
            conn_.execute(QStringLiteral("PRAGMA mmap_size = 268435456"));
        } catch (const stores::SqliteError&) {
            // Unmapped reads are slower, not wrong.
        }
    }

    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    // The connection takes no locks and keeps what it has read, so a file
    // written in place since (as tests do; the shipped file is replaced
    // whole) must be opened afresh. SQLite counts every commit in the header.
    bool file_changed() const { return change_counter() != counter_; }

    // The entries matching `text` as a headword or reading, then as an
    // English gloss, each part in the order the importer ranked them. `full`
    // reads what a lookup shows; otherwise the first written form, the kana
    // forms, glosses and parts of speech. Glosses past the shown five are not
    // read.
    // `named`: of the gloss matches, only those whose first gloss is that
    // word; the others are never built.
    std::vector<Card> entries(const QString& text, bool full, const QString* named = nullptr) {
        std::vector<Found> found;
        read_match(kFormMatch, 0, text, full, nullptr, found);
        const QString key = written_in_japanese(text) ? QString() : detail::gloss_key(text);
        if (!key.isEmpty()) read_match(kGlossMatch, 1, key, full, named, found);
        read_cards(found, full);
        std::vector<Card> out;
        out.reserve(found.size());
        for (Found& f : found)
            if (!f.named || language::gloss_names_word(f.card.glosses.value(0), *f.named)) out.push_back(std::move(f.card));
        return out;
    }

    // The senses (parts of speech, glosses) of the first entry written
    // `written` and read `reading`, in order.
    QList<Sense> senses(const QString& written, const QString& reading) {
        Statement st = statement(kSenses,
                                 "SELECT pos, glosses FROM sense WHERE entry_id = ("
                                 " SELECT k.entry_id FROM kanji_form k JOIN kana_form r ON r.entry_id = k.entry_id"
                                 " WHERE k.text = ?1 AND r.text = ?2 ORDER BY k.entry_id LIMIT 1) ORDER BY idx");
        st.bind(1, written);
        st.bind(2, reading);
        QList<Sense> out;
        while (st.step()) out.append(Sense{split_list(st.text(0)), split_list(st.text(1))});
        return out;
    }

    std::optional<Character> character(const QString& literal) {
        Character out;
        {
            Statement st = statement(kCharacter,
                                     "SELECT grade, meanings, on_readings, kun_readings FROM character"
                                     " WHERE literal = ?1");
            st.bind(1, literal);
            if (!st.step()) return std::nullopt;
            out.literal = literal;
            if (!st.is_null(0)) out.grade = static_cast<int>(st.int64(0));
            out.meanings = split_list(st.text(1));
            out.on_readings = split_list(st.text(2));
            out.kun_readings = split_list(st.text(3));
        }
        Statement st = statement(kComponents,
                                 "SELECT rk.radical FROM radical_kanji rk JOIN radical r ON r.radical = rk.radical"
                                 " WHERE rk.kanji = ?1 ORDER BY r.idx");
        st.bind(1, literal);
        while (st.step()) out.components.append(st.text(0));
        return out;
    }

    // One read transaction over a whole lookup: the file is locked and
    // checked once instead of once per statement.
    class Reading {
    public:
        explicit Reading(Handle& handle) : handle_(handle) { handle.conn_.prepare_cached(kBegin, "BEGIN").step(); }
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
        Handle& handle_;
    };

    // The kana forms of the entries written `text`, entry by entry (common
    // entries first), each entry's in its own order.
    QList<QStringList> written_readings(const QString& text) {
        Statement st = statement(kWrittenReadings,
                                 "SELECT f.entry_id, k.text FROM (SELECT entry_id, MAX(common) AS c FROM kanji_form"
                                 " WHERE text = ?1 GROUP BY entry_id) f JOIN kana_form k ON k.entry_id = f.entry_id"
                                 " ORDER BY f.c DESC, f.entry_id, k.idx");
        st.bind(1, text);
        QList<QStringList> out;
        qint64 last = -1;
        while (st.step()) {
            if (out.isEmpty() || st.int64(0) != last) out.append(QStringList());
            last = st.int64(0);
            out.last().append(st.text(1));
        }
        return out;
    }

    // Every written form with its entries' readings, in the order
    // written_readings() gives them.
    WrittenReadings written_readings_table() {
        std::size_t forms = 0;
        qint64 last_id = -1;
        {
            Statement count = statement(kFormCount, "SELECT count(*), max(entry_id) FROM kanji_form");
            if (count.step() && !count.is_null(1)) {
                forms = std::size_t(std::max<qint64>(0, count.int64(0)));
                last_id = count.int64(1);
            }
        }
        WrittenReadings::Builder build(forms, last_id);
        // Rows come form by form in the index's order; each form's entries
        // are put in order here.
        {
            Statement st = statement(kWrittenForms, "SELECT text, entry_id, common FROM kanji_form ORDER BY text, entry_id");
            QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QVarLengthArray<QChar, 256> text;
            std::string form;
            struct Row {
                qint64 id, common;
            };
            std::vector<Row> found;
            std::vector<std::int64_t> ids;
            auto flush = [&] {
                if (found.empty()) return;
                if (found.size() > 1)
                    std::stable_sort(found.begin(), found.end(), [](const Row& a, const Row& b) { return a.common > b.common; });
                ids.clear();
                for (const Row& f : found) ids.push_back(f.id);
                text.resize(decode.requiredSpace(qsizetype(form.size())));
                const QChar* end = decode.appendToBuffer(text.data(), QByteArrayView(form.data(), qsizetype(form.size())));
                build.add_form(QStringView(text.data(), end), ids);
                found.clear();
            };
            while (st.step()) {
                const QByteArrayView written = st.utf8(0);
                if (written != QByteArrayView(form.data(), qsizetype(form.size()))) {
                    flush();
                    form.assign(written.data(), std::size_t(written.size()));
                }
                const qint64 id = st.int64(1), common = st.int64(2);
                if (!found.empty() && found.back().id == id)
                    found.back().common = std::max(found.back().common, common);
                else
                    found.push_back({id, common});
            }
            flush();
        }
        Statement st = statement(kEntryReadings, "SELECT entry_id, text FROM kana_form ORDER BY entry_id, idx");
        while (st.step())
            if (const qint64 id = st.int64(0); build.wants(id)) build.add_reading(id, st.utf8(1));
        return std::move(build).finish();
    }

    // Every radical, and the kanji (one code point each) holding each one.
    std::pair<QStringList, std::unordered_map<QString, std::vector<char32_t>>> radicals() {
        QStringList all;
        {
            Statement st = statement(kRadicals, "SELECT radical FROM radical");
            while (st.step()) all.append(st.text(0));
        }
        std::unordered_map<QString, std::vector<char32_t>> kanji_by_radical;
        // Rows come radical by radical: each radical's name is made once.
        Statement st = statement(kRadicalKanji, "SELECT radical, kanji FROM radical_kanji ORDER BY radical");
        QByteArray radical;
        std::vector<char32_t>* kanji = nullptr;
        while (st.step()) {
            if (!kanji || st.utf8(0) != radical) {
                radical = st.utf8(0).toByteArray();
                kanji = &kanji_by_radical[QString::fromUtf8(radical)];
            }
            if (const auto cp = single_code_point(st.utf8(1))) kanji->push_back(*cp);
        }
        return {all, std::move(kanji_by_radical)};
    }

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
        kBegin,
        kCommit,
        kStatementCount
    };

    using Statement = stores::Statement;

    Statement statement(StatementId id, const char* sql) { return conn_.prepare_cached(id, sql); }

    static stores::Connection open(const QString& path) {
        try {
            return stores::Connection::open_immutable(path);
        } catch (const stores::SqliteError&) {
            if (!QFile::exists(path)) throw DatabaseMissing{};
            throw;
        }
    }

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
                    std::vector<Found>& found) {
        Statement st = statement(id,
                                 "SELECT m.entry_ids, k.cards FROM lookup_match m"
                                 " LEFT JOIN kept_cards k ON k.id = m.cards_id WHERE m.key = ?1 AND m.kind = ?2");
        st.bind(1, key);
        st.bind(2, kind);
        if (!st.step()) return;
        std::vector<qint64> ids;
        for_each_item(st.utf8(0), ',', [&](QByteArrayView part) {
            ids.push_back(part.toLongLong());
            return true;
        });
        std::vector<QByteArrayView> cards;
        cards.reserve(ids.size());
        for_each_item(st.utf8(1), kCardSeparator, [&](QByteArrayView card) {
            cards.push_back(card);
            return true;
        });
        if (cards.size() != ids.size()) cards.clear();
        const auto before = std::ptrdiff_t(found.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto seen = std::find_if(found.begin(), found.begin() + before,
                                           [&](const Found& f) { return f.id == ids[i]; });
            if (seen != found.begin() + before) continue;
            std::array<QByteArrayView, kCardFields + 1> fields;
            if (!cards.empty() && split_kept_card(cards[i], fields)) {
                if (named && !first_gloss_names(fields[2], *named)) continue;
                found.push_back(Found{ids[i], true});
                std::optional<QByteArrayView> source;
                if (fields[kCardFields].startsWith('=')) source = fields[kCardFields].sliced(1);
                read_card(fields, source, full, found.back().card);
            } else {
                found.push_back(Found{ids[i], false, {}, named});  // none kept (or damaged): read one by one
            }
        }
    }

    // A card as the match table keeps it: the entry_card columns joined with
    // a unit separator, the source marked with a leading '='.
    static bool split_kept_card(QByteArrayView kept, std::array<QByteArrayView, kCardFields + 1>& fields) {
        std::size_t n = 0;
        for_each_item(kept, kFieldSeparator, [&](QByteArrayView field) {
            if (n < fields.size()) fields[n] = field;
            return ++n <= fields.size();
        });
        return n == fields.size();
    }

    // Whether the first item of newline-joined glosses is `word`, as
    // gloss_names_word() tells; decoded without a heap allocation.
    static bool first_gloss_names(QByteArrayView glosses, const QString& word) {
        const auto end = std::find(glosses.begin(), glosses.end(), '\n');
        const QByteArrayView first(glosses.begin(), end);
        // A UTF-16 unit takes one to three UTF-8 bytes.
        if (first.size() < word.size() || first.size() > 3 * word.size()) return false;
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QVarLengthArray<QChar, 64> text(decode.requiredSpace(first.size()));
        const QChar* last = decode.appendToBuffer(text.data(), first);
        return language::gloss_names_word(QStringView(text.data(), last), word);
    }

    // Reads the cards not read yet, with one statement for all: its rows
    // come by id, each to its place.
    void read_cards(std::vector<Found>& found, bool full) {
        std::vector<std::pair<qint64, Found*>> places;
        for (Found& f : found)
            if (!f.read) places.emplace_back(f.id, &f);
        if (places.empty()) return;
        auto read_row = [&](const Statement& st, Card& card) {
            std::array<QByteArrayView, kCardFields + 1> fields;
            for (std::size_t i = 0; i < kCardFields; ++i) fields[i] = st.utf8(int(i) + 1);
            std::optional<QByteArrayView> source;
            if (!st.is_null(int(kCardFields) + 1)) source = st.utf8(int(kCardFields) + 1);
            read_card(fields, source, full, card);
        };
        if (places.size() == 1) {
            Statement st = statement(kCard,
                                     "SELECT entry_id, kanji, kana, glosses, pos, notes, antonyms, see_also, source"
                                     " FROM entry_card WHERE entry_id = ?1");
            st.bind(1, places[0].first);
            if (st.step()) read_row(st, places[0].second->card);
            return;
        }
        std::string list = "[";
        for (const auto& [id, place] : places) {
            if (list.size() > 1) list += ',';
            list += std::to_string(id);
        }
        list += ']';
        std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        Statement st = statement(kCards,
                                 "SELECT entry_id, kanji, kana, glosses, pos, notes, antonyms, see_also, source"
                                 " FROM entry_card WHERE entry_id IN (SELECT value FROM json_each(?1))"
                                 " ORDER BY entry_id");
        st.bind(1, QString::fromLatin1(list));
        auto next = places.begin();
        while (st.step()) {
            const qint64 id = st.int64(0);
            while (next != places.end() && next->first < id) ++next;
            if (next != places.end() && next->first == id) read_row(st, next->second->card);
        }
    }

    // The list columns of a card (kanji to see_also) in `fields`, and its
    // loan-word source.
    void read_card(const std::array<QByteArrayView, kCardFields + 1>& fields, std::optional<QByteArrayView> source,
                   bool full, Card& out) {
        if (!full) append_items(fields[0], out.kanji, 1);
        append_items(fields[1], out.kana);
        append_items(fields[2], out.glosses, kShownGlosses);
        append_labels(fields[3], out.pos);
        if (full) {
            append_labels(fields[4], out.notes);
            append_items(fields[5], out.antonyms);
            append_items(fields[6], out.see_also);
            if (source) out.source = QString::fromUtf8(*source);
        }
    }

    // Appends the items of a newline-joined list that are not in `out` yet.
    // Parts of speech and notes come from a short list of labels, so each
    // label's text is made once per handle and shared.
    void append_labels(QByteArrayView joined, QStringList& out) {
        out.reserve(out.size() + item_count(joined));
        // Labels repeat sense after sense: a repeat is known by its bytes.
        std::array<QByteArrayView, 16> taken;
        std::size_t taken_count = 0;
        for_each_item(joined, '\n', [&](QByteArrayView item) {
            const auto taken_end = taken.begin() + std::ptrdiff_t(std::min(taken_count, taken.size()));
            if (std::find(taken.begin(), taken_end, item) != taken_end) return true;
            const std::string_view key(item.data(), std::size_t(item.size()));
            auto it = labels_.find(key);
            if (it == labels_.end()) {
                QString label = QString::fromUtf8(item);
                if (labels_.size() >= kMaxLabels) {
                    if (!out.contains(label)) out.append(std::move(label));
                    return true;
                }
                it = labels_.emplace(std::string(key), std::move(label)).first;
            }
            if (out.contains(it->second)) return true;
            out.append(it->second);
            if (taken_count < taken.size()) taken[taken_count++] = item;
            return true;
        });
    }

    // Bytes 24-27 of the header, big-endian; nothing when unreadable.
    std::optional<quint32> change_counter() const {
        uchar bytes[4];
        if (file_.fd < 0 || ::pread(file_.fd, bytes, sizeof bytes, 24) != sizeof bytes) return std::nullopt;
        return qFromBigEndian<quint32>(bytes);
    }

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

// ---------------------------------------------------------------------------

Dictionary::Dictionary(QString db_path) : db_path_(std::move(db_path)) {}

// Other threads' handles close when those threads end.
Dictionary::~Dictionary() = default;

bool Dictionary::known_damaged() {
    std::lock_guard lock(damage_mutex_);
    if (!damaged_stamp_) return false;
    if (file_stamp(db_path_) == damaged_stamp_) return true;
    damaged_stamp_.reset();  // replaced or gone: looked at afresh
    return false;
}

void Dictionary::query_failed(const stores::SqliteError& e) {
    close_handle();
    if (!e.is_damaged()) return;
    std::lock_guard lock(damage_mutex_);
    damaged_stamp_ = file_stamp(db_path_);
    if (damage_reported_) return;
    damage_reported_ = true;
    qCWarning(lcDictionary).noquote() << QStringLiteral(
        "The dictionary database %1 is damaged (%2); lookups find nothing until it is replaced.")
                                             .arg(db_path_, e.message());
}

Dictionary::Handle& Dictionary::get_jam() {
    if (known_damaged()) throw DatabaseDamaged{};
    const auto open = [this] { return std::make_unique<Handle>(db_path_); };
    Handle& jam = handles_.get(open);
    if (!jam.file_changed()) return jam;
    handles_.drop();
    return handles_.get(open);
}

// Also after a failed query, so that a file replaced in the meantime is
// opened afresh.
void Dictionary::close_handle() { handles_.drop(); }

QList<DictEntry> Dictionary::lookup(const QString& word) {
    if (auto hit = lookup_memo_.get(word)) return *hit;
    QList<DictEntry> result;
    try {
        Handle& jam = get_jam();
        Handle::Reading reading(jam);
        const bool ascii = std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; });
        const QString named = ascii ? word : word.normalized(QString::NormalizationForm_KC);
        std::vector<Handle::Card> cards = jam.entries(word, true, &named);
        result.reserve(qsizetype(cards.size()));
        for (Handle::Card& card : cards) {
            QStringList antonyms, see_also;
            for (const QString& ref : card.antonyms) antonyms.append(detail::clean_word_ref(ref));
            for (const QString& ref : card.see_also) see_also.append(detail::clean_word_ref(ref));
            result.append(DictEntry{
                word,
                card.kana.isEmpty() ? word : card.kana.first(),
                std::move(card.glosses),
                std::move(card.pos),
                std::move(card.notes),
                without_duplicates(antonyms),
                without_duplicates(see_also),
                card.source ? std::optional(detail::source_language_name(*card.source)) : std::nullopt,
                std::move(card.kana),
            });
        }
    } catch (const DatabaseMissing&) {
        result.clear();
    } catch (const DatabaseDamaged&) {
        return {};
    } catch (const stores::SqliteError& e) {
        query_failed(e);
        return {};
    }
    lookup_memo_.put(word, result);
    return result;
}

const WrittenReadings* Dictionary::written_readings() {
    try {
        const WrittenReadings& table = written_forms_.get([this] {
            Handle& jam = get_jam();
            Handle::Reading reading(jam);
            return jam.written_readings_table();
        });
        if (table.complete()) return &table;
    } catch (const DatabaseMissing&) {
    } catch (const DatabaseDamaged&) {
    } catch (const stores::SqliteError& e) {
        query_failed(e);
    }
    return nullptr;
}

QList<QStringList> Dictionary::readings_of(const QString& written) {
    if (const WrittenReadings* table = written_readings()) return table->readings_of(written);
    // Without the table the query answers.
    if (auto hit = readings_memo_.get(written)) return *hit;
    QList<QStringList> result;
    try {
        result = get_jam().written_readings(written);
    } catch (const DatabaseMissing&) {
        result.clear();
    } catch (const DatabaseDamaged&) {
        return {};
    } catch (const stores::SqliteError& e) {
        query_failed(e);
        return {};
    }
    readings_memo_.put(written, result);
    return result;
}

QList<DictEntry> Dictionary::lookup_alternatives(const QString& text) {
    if (auto hit = alternatives_memo_.get(text)) return *hit;
    QList<DictEntry> result;
    try {
        Handle& jam = get_jam();
        Handle::Reading reading(jam);
        for (Handle::Card& card : jam.entries(text, false)) {
            QString headword;
            if (!card.kanji.isEmpty())
                headword = card.kanji.first();
            else if (!card.kana.isEmpty())
                headword = card.kana.first();
            else
                continue;
            result.append(DictEntry{
                headword,
                card.kana.isEmpty() ? headword : card.kana.first(),
                std::move(card.glosses),
                std::move(card.pos),
                {},
                {},
                {},
                std::nullopt,
                std::move(card.kana),
            });
        }
    } catch (const DatabaseMissing&) {
        result.clear();
    } catch (const DatabaseDamaged&) {
        return {};
    } catch (const stores::SqliteError& e) {
        query_failed(e);
        return {};
    }
    alternatives_memo_.put(text, result);
    return result;
}

QList<Sense> Dictionary::senses(const QString& written, const QString& reading) {
    try {
        Handle& jam = get_jam();
        Handle::Reading hold(jam);
        return jam.senses(written, reading);
    } catch (const DatabaseMissing&) {
    } catch (const stores::SqliteError&) {
        close_handle();
    }
    return {};
}

QList<KanjiInfo> Dictionary::lookup_kanji(const QString& text) {
    if (auto hit = kanji_memo_.get(text)) return *hit;
    QList<KanjiInfo> result;
    try {
        Handle& jam = get_jam();
        Handle::Reading reading(jam);
        QSet<char32_t> seen;
        for (char32_t cp : text.toUcs4()) {
            if (cp < kFirstKanjiBlock || seen.contains(cp)) continue;
            seen.insert(cp);
            auto record = jam.character(QString::fromUcs4(&cp, 1));
            if (!record) continue;
            record->components.removeAll(record->literal);
            result.append(KanjiInfo{
                record->literal,
                record->meanings,
                record->on_readings,
                record->kun_readings,
                record->components,
                record->grade,
            });
        }
    } catch (const DatabaseMissing&) {
        result.clear();
    } catch (const DatabaseDamaged&) {
        return {};
    } catch (const stores::SqliteError& e) {
        query_failed(e);
        return {};
    }
    kanji_memo_.put(text, result);
    return result;
}

void Dictionary::open_handle() {
    try {
        Handle& jam = get_jam();
        Handle::Reading reading(jam);
        jam.entries(QStringLiteral("準備"), true);
    } catch (const DatabaseMissing&) {
    } catch (const DatabaseDamaged&) {
    } catch (const stores::SqliteError& e) {
        query_failed(e);
    }
}

const Dictionary::RadicalIndex* Dictionary::radical_index() {
    try {
        return &radicals_.get([this] {
            std::pair<QStringList, std::unordered_map<QString, std::vector<char32_t>>> data;
            try {
                Handle& jam = get_jam();
                Handle::Reading reading(jam);
                data = jam.radicals();
            } catch (const stores::SqliteError& e) {
                query_failed(e);
                if (e.is_damaged()) throw DatabaseDamaged{};
                throw QueryFailed(QStringLiteral("Cannot read the dictionary database: ") + e.message());
            }
            RadicalIndex index;
            index.sorted_radicals = std::move(data.first);
            std::sort(index.sorted_radicals.begin(), index.sorted_radicals.end(),
                      [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
            index.kanji_by_radical = std::move(data.second);
            for (auto& [radical, kanji] : index.kanji_by_radical) std::sort(kanji.begin(), kanji.end());
            return index;
        });
    } catch (const DatabaseMissing&) {
        return nullptr;  // nothing kept: the file may still come
    } catch (const DatabaseDamaged&) {
        return nullptr;  // as missing; a repaired file is read again
    }
}

QStringList Dictionary::list_radicals() {
    const RadicalIndex* index = radical_index();
    return index ? index->sorted_radicals : QStringList{};
}

namespace {

// What a learner may type for a radical, with the radicals of the index it
// stands for: 阝 for both sides, the radical-supplement characters, the
// stand-in kanji of older radical tables, and the full forms.
const std::unordered_map<QString, QStringList>& radical_aliases() {
    static const std::unordered_map<QString, QStringList> aliases = [] {
        const std::pair<const char16_t*, const char16_t*> pairs[] = {
            {u"阝", u"⻖⻏"}, {u"阜", u"⻖"},  {u"邑", u"⻏"},  {u"阡", u"⻖"},  {u"邦", u"⻏"},   {u"⺅", u"亻"},
            {u"化", u"亻"},  {u"人", u"人亻𠆢"}, {u"个", u"𠆢"}, {u"⺡", u"氵"},  {u"汁", u"氵"},   {u"水", u"水氵"},
            {u"⺘", u"扌"},  {u"扎", u"扌"},  {u"手", u"手扌"}, {u"⺖", u"忄"},  {u"忙", u"忄"},   {u"心", u"心忄"},
            {u"⺾", u"艹"},  {u"⺿", u"艹"},  {u"⻀", u"艹"},  {u"艾", u"艹"},  {u"艸", u"艹"},   {u"⻌", u"辶"},
            {u"⻍", u"辶"},  {u"⻎", u"辶"},  {u"込", u"辶"},  {u"辵", u"辶"},  {u"⺨", u"犭"},   {u"犯", u"犭"},
            {u"犬", u"犬犭"}, {u"⺭", u"礻"},  {u"礼", u"礻"},  {u"示", u"示礻"}, {u"⻂", u"衤"},   {u"初", u"衤"},
            {u"衣", u"衣衤"}, {u"⺣", u"灬"},  {u"杰", u"灬"},  {u"火", u"火灬"}, {u"⺉", u"刂"},   {u"刈", u"刂"},
            {u"刀", u"刀刂"}, {u"⺲", u"罒"},  {u"買", u"罒"},  {u"网", u"罒"},  {u"⺹", u"耂"},   {u"老", u"耂"},
            {u"⺍", u"⺌"},  {u"尚", u"⺌"},  {u"并", u"丷"},  {u"滴", u"啇"},  {u"⺼", u"月"},   {u"⺩", u"王"},
            {u"⺙", u"攵"},  {u"⻊", u"足"},  {u"⻞", u"食"},  {u"⻟", u"食"},  {u"⻗", u"雨"},   {u"⺮", u"竹"},
        };
        std::unordered_map<QString, QStringList> map;
        for (const auto& [typed, meant] : pairs) {
            QStringList list;
            for (char32_t cp : QString::fromUtf16(meant).toUcs4()) list.append(QString::fromUcs4(&cp, 1));
            map.emplace(QString::fromUtf16(typed), list);
        }
        return map;
    }();
    return aliases;
}

}  // namespace

QStringList Dictionary::search_by_radicals(const QStringList& radicals) {
    if (radicals.isEmpty()) return {};
    const RadicalIndex* index = radical_index();
    if (!index) return {};
    std::vector<std::vector<char32_t>> sets;
    for (const QString& radical : radicals) {
        // The radical itself where the index has it, joined by what it stands for.
        QStringList meant{radical};
        if (const auto alias = radical_aliases().find(radical); alias != radical_aliases().end())
            for (const QString& r : alias->second)
                if (!meant.contains(r)) meant.append(r);
        std::vector<char32_t> kanji;
        for (const QString& r : meant) {
            auto it = index->kanji_by_radical.find(r);
            if (it == index->kanji_by_radical.end()) continue;
            std::vector<char32_t> joined;
            std::set_union(kanji.begin(), kanji.end(), it->second.begin(), it->second.end(), std::back_inserter(joined));
            kanji = std::move(joined);
        }
        if (kanji.empty()) return {};
        sets.push_back(std::move(kanji));
    }
    std::vector<char32_t> found = std::move(sets.front());
    for (std::size_t i = 1; i < sets.size() && !found.empty(); ++i) {
        std::vector<char32_t> narrowed;
        std::set_intersection(found.begin(), found.end(), sets[i].begin(), sets[i].end(), std::back_inserter(narrowed));
        found = std::move(narrowed);
    }
    QStringList out;
    out.reserve(static_cast<qsizetype>(found.size()));
    for (char32_t cp : found) out.append(QString::fromUcs4(&cp, 1));
    return out;
}

// ---------------------------------------------------------------------------

QString dictionary_db_path() { return core::app_root_file(QStringLiteral("data/dict/jamdict.db")); }

Dictionary& dictionary() {
    // Never destroyed: the threads' handles (thread-local) may already be gone
    // when static objects are torn down at exit.
    static Dictionary* instance = new Dictionary(dictionary_db_path());
    return *instance;
}

QList<DictEntry> lookup(const QString& word) { return dictionary().lookup(word); }
QList<DictEntry> lookup_alternatives(const QString& text) { return dictionary().lookup_alternatives(text); }
QList<KanjiInfo> lookup_kanji(const QString& text) { return dictionary().lookup_kanji(text); }
QStringList list_radicals() { return dictionary().list_radicals(); }
QStringList search_by_radicals(const QStringList& radicals) { return dictionary().search_by_radicals(radicals); }

bool gloss_names_word(QStringView gloss, QStringView word) {
    return !word.isEmpty() && gloss.size() == word.size() && gloss.sliced(1) == word.sliced(1) &&
           gloss.first(1).compare(word.first(1), Qt::CaseInsensitive) == 0;
}

namespace detail {

QString clean_word_ref(const QString& raw) {
    const QStringList parts = raw.split(QChar(0x30FB));
    if (parts.size() >= 2 && !parts[1].isEmpty()) {
        const auto cps = parts[1].toUcs4();
        const bool only_digits = std::all_of(cps.begin(), cps.end(),
                                             [](uint cp) { return QChar::category(cp) == QChar::Number_DecimalDigit; });
        if (!only_digits) return parts[0] + QStringLiteral(" (") + parts[1] + QLatin1Char(')');
    }
    return parts[0];
}

QString source_language_name(const QString& code) {
    for (const auto& [known, name] : kSourceLangNames)
        if (code == QLatin1String(known)) return QString::fromLatin1(name);
    return code;
}

QString gloss_key(const QString& text) {
    static const QRegularExpression remark(QStringLiteral("\\([^()]*\\)"));
    // Most text holds no remark: the expression is not run for it. Inner
    // remarks go first: "dog (Canis (lupus) familiaris)" is "dog".
    QString key = text;
    for (qsizetype before = -1; key.contains(u'(') && key.size() != before;) {
        before = key.size();
        key.replace(remark, QStringLiteral(" "));
    }
    key = key.simplified().toLower();
    if (key.startsWith(QLatin1String("to "))) key = key.mid(3).trimmed();
    return key;
}

}  // namespace detail

}  // namespace sorvane::language
