/*
 * Answers word, kanji and radical lookups from one SQLite database file, keeping one file handle
 * per thread and memos in the reader. A lookup passes through memoised or answer to read_file,
 * which takes the thread's handle from get_jam and runs the given lambda over it. Exceptions carry
 * the file's state back up: read_file sorts errors into missing, unusable and failing for a while,
 * and answer turns these into an empty result or none. What is known of a bad file is shared
 * between threads under problem_mutex_ and tied to the file's stamp, so another file at the path
 * is read again.
 */
#include "language/dictionary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <algorithm>
#include <array>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/paths.h"
#include "language/dictionary_file.h"
#include "language/written_readings.h"
#include "stores/sqlite_db.h"

Q_LOGGING_CATEGORY(lcDictionary, "sorvane2.dictionary")

namespace sorvane::language {
namespace {

// No kanji lives below the CJK radicals block; kana, Latin and punctuation
// need no query.
constexpr char32_t kFirstKanjiBlock = 0x2E80;

// The database file is absent: answered empty and memoised.
using detail::DatabaseMissing;

// The file is one that cannot be used: answered empty at once, never
// memoised, so a file put in its place is read again.
struct DatabaseUnusable {};

// Reading an existing file failed for a while: answered empty, never memoised.
class QueryFailed : public DictionaryError {
public:
    using DictionaryError::DictionaryError;
};

using stores::file_stamp;

// `what` completes the sentence, so it starts with a verb and has no full stop. Both values go in
// by one arg call, so a path that holds "%2" is not taken for a place marker.
QString file_sentence(const QString& path, const QString& what) {
    return QStringLiteral("The dictionary file %1 %2.").arg(QDir::toNativeSeparators(path), what);
}

// What is wrong with a file whose reading failed for good.
QString why_unusable(const stores::SqliteError& e, bool empty) {
    // Emptiness is tested first, so an empty file is called empty whatever error SQLite gave for
    // it.
    if (empty) return QStringLiteral("is empty");
    if (e.is_damaged()) return QStringLiteral("is damaged (%1)").arg(e.message());
    // SQLite's plain error: a table or column the statements need is not there.
    if (e.primary_code() == 1) return QStringLiteral("is not a dictionary database (%1)").arg(e.message());
    return QStringLiteral("cannot be read (%1)").arg(e.message());
}

// The lists are short: a scan beats hashing every item.
QStringList without_duplicates(const QStringList& items) {
    QStringList out;
    out.reserve(items.size());
    // The first appearance keeps its place: a, b, a gives a, b.
    for (const QString& item : items)
        if (!out.contains(item)) out.append(item);
    return out;
}

}  // namespace

Dictionary::Dictionary(QString db_path) : db_path_(std::move(db_path)) {}

// Other threads' handles close when those threads end.
Dictionary::~Dictionary() = default;

// The lock is held over the stamp comparison and the reset, so one thread cannot drop a problem
// another has just noted.
bool Dictionary::known_unusable() {
    std::lock_guard lock(problem_mutex_);
    // A missing file is noted with `unusable` false and does not stop the next read: the open is
    // tried again and finds a file that has come since.
    if (!problem_ || !problem_->unusable) return false;
    if (file_stamp(db_path_) == problem_->stamp) return true;
    problem_.reset();  // replaced or gone: looked at afresh
    return false;
}

// The empty stamp stands for no file, so problem() gives this sentence until a file appears at the
// path.
void Dictionary::note_missing() {
    std::lock_guard lock(problem_mutex_);
    problem_ = Problem{std::nullopt, file_sentence(db_path_, QStringLiteral("is missing")), false};
}

// Callers still have to throw after this: it only closes the handle and records the file. The
// problem is set again on each call, while the log line depends on told_.
void Dictionary::unusable(const QString& why) {
    close_handle();
    const std::optional<Stamp> stamp = file_stamp(db_path_);
    std::lock_guard lock(problem_mutex_);
    problem_ = Problem{stamp, file_sentence(db_path_, why), true};
    if (told_ == stamp) return;  // several threads may find the same file
    // told_ is not cleared when problem_ is reset, so it still names the file last logged after
    // the problem itself has been dropped.
    told_ = stamp;
    qCWarning(lcDictionary).noquote() << problem_->text << "Lookups find nothing until it is replaced.";
}

// Compares stamps without opening the database. After the reset the answer stays empty until a
// later read notes a new problem.
QString Dictionary::problem() {
    std::lock_guard lock(problem_mutex_);
    if (!problem_) return {};
    if (file_stamp(db_path_) == problem_->stamp) return problem_->text;
    problem_.reset();
    return {};
}

// The unusable check comes first, so a file already given up on costs a stamp comparison and no
// open. An exception from opening the file passes through here to read_file, which sorts it.
Dictionary::Handle& Dictionary::get_jam() {
    if (known_unusable()) throw DatabaseUnusable{};
    const auto open = [this] { return std::make_unique<Handle>(db_path_); };
    Handle& jam = handles_.get(open);
    if (!jam.file_changed()) return jam;
    // `jam` belongs to the handle being dropped, so a new reference is taken from the second get.
    handles_.drop();
    return handles_.get(open);
}

// Also after a failed query, so that a file replaced in the meantime is
// opened afresh.
void Dictionary::close_handle() { handles_.drop(); }

// The handle is fetched inside the try, so errors from opening and from reading are sorted by the
// same handlers. A DatabaseUnusable from get_jam matches none of them and passes through, as that
// file is already noted.
template <class Read>
auto Dictionary::read_file(Read&& read) -> std::invoke_result_t<Read&, Handle&> {
    try {
        Handle& jam = get_jam();
        // Destroyed before a handler below runs, so close_handle there does not take the handle
        // away from under an open transaction.
        Handle::Reading reading(jam);
        return read(jam);
    } catch (const DatabaseMissing&) {
        note_missing();
        throw;
    } catch (const detail::DatabaseNotAFile&) {
        // After noting the file this handler leaves the try statement and reaches the throw at the
        // end.
        unusable(QFileInfo(db_path_).isDir() ? QStringLiteral("is a folder, not a file")
                                             : QStringLiteral("is not a regular file"));
    } catch (const stores::SqliteError& e) {
        // Being busy passes by itself: no problem is noted, and the next call opens a new handle
        // and tries again.
        if (e.is_busy()) {
            close_handle();
            throw QueryFailed(QStringLiteral("Cannot read the dictionary database: ") + e.message());
        }
        // A third number of 0 in the stamp is what marks the file as empty.
        const std::optional<Stamp> stamp = file_stamp(db_path_);
        unusable(why_unusable(e, stamp && (*stamp)[2] == 0));
    }
    // The caller that finds the file unusable gets the same exception that get_jam gives to later
    // ones.
    throw DatabaseUnusable{};
}

template <class Read>
auto Dictionary::answer(Read&& read) -> std::optional<std::invoke_result_t<Read&, Handle&>> {
    try {
        return read_file(read);
    } catch (const DatabaseMissing&) {
        // A value-initialised result, such as an empty list, 0 or false. The optional holds it, so
        // memoised stores it like a real answer; the bare nullopt below is not stored.
        return std::invoke_result_t<Read&, Handle&>{};
    } catch (const DatabaseUnusable&) {
    } catch (const QueryFailed&) {
    }
    return std::nullopt;
}

// A hit is returned without a look at the file. On a miss, get and put are separate calls, so two
// threads asking for the same key may both run `read`.
template <class Result, class Read>
Result Dictionary::memoised(core::LruCache<QString, Result>& memo, const QString& key, Read&& read) {
    if (auto hit = memo.get(key)) return *hit;
    std::optional<Result> result = answer(read);
    if (!result) return {};
    // The memo gets its copy first; the return then moves the value out of `result`.
    memo.put(key, *result);
    return std::move(*result);
}

QList<DictEntry> Dictionary::lookup(const QString& word) {
    return memoised(lookup_memo_, word, [&](Handle& jam) {
        // NFKC leaves ASCII unchanged, so the folding is spared there. Other text may change:
        // full-width ＡＢＣ becomes ABC and can then equal an English gloss.
        const bool ascii = std::all_of(word.begin(), word.end(), [](QChar c) { return c.unicode() < 0x80; });
        const QString named = ascii ? word : word.normalized(QString::NormalizationForm_KC);
        // Full cards carry no kanji, which is why the entries below are headed by `word`. `named`
        // filters the matches by gloss; matches by headword or reading stay whatever their glosses
        // are.
        std::vector<Handle::Card> cards = jam.entries(word, true, &named);
        QList<DictEntry> result;
        result.reserve(qsizetype(cards.size()));
        for (Handle::Card& card : cards) {
            QStringList antonyms, see_also;
            // References are cleaned before duplicates are removed, because cleaning can make them
            // equal: 上・1 and 上・2 both become 上.
            for (const QString& ref : card.antonyms) antonyms.append(detail::clean_word_ref(ref));
            for (const QString& ref : card.see_also) see_also.append(detail::clean_word_ref(ref));
            // Members are initialised in order, so the first kana is copied before the last member
            // moves the list away. An entry without kana gets `word` as its reading.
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
        return result;
    });
}

// Calls read_file, not answer, so that a failure leaves the builder as an exception and no empty
// table is taken for a real one. The pointer refers to the table in written_forms_ and must not
// outlive this object.
const WrittenReadings* Dictionary::written_readings() {
    try {
        const WrittenReadings& table =
            written_forms_.get([this] { return read_file([](Handle& jam) { return jam.written_readings_table(); }); });
        if (table.complete()) return &table;
    } catch (const DatabaseMissing&) {
    } catch (const DatabaseUnusable&) {
    } catch (const QueryFailed&) {
    }
    return nullptr;
}

QList<QStringList> Dictionary::readings_of(const QString& written) {
    // Once there is a table its answer is final: a form it does not know gives an empty list and
    // no query.
    if (const WrittenReadings* table = written_readings()) return table->readings_of(written);
    // Without the table the query answers.
    return memoised(readings_memo_, written, [&](Handle& jam) { return jam.written_readings(written); });
}

QList<DictEntry> Dictionary::lookup_alternatives(const QString& text) {
    return memoised(alternatives_memo_, text, [&](Handle& jam) {
        QList<DictEntry> result;
        // No `named` is passed, so a match on any gloss counts. Short cards hold at most one kanji
        // form, which is enough for the headword.
        for (Handle::Card& card : jam.entries(text, false)) {
            QString headword;
            // An entry 犬 with the reading いぬ is headed 犬; one that has only ドア is both headed and
            // read ドア. An entry with neither is skipped.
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
        return result;
    });
}

// A missing file, an unusable one and a failed query all look like no match to the caller.
QList<Sense> Dictionary::senses(const QString& written, const QString& reading) {
    return answer([&](Handle& jam) { return jam.senses(written, reading); }).value_or(QList<Sense>{});
}

// False can also mean that the database could not be read.
bool Dictionary::is_common_form(const QString& written) {
    return answer([&](Handle& jam) { return jam.common_form(written); }).value_or(false);
}

QList<KanjiInfo> Dictionary::lookup_kanji(const QString& text) {
    return memoised(kanji_memo_, text, [&](Handle& jam) {
        QList<KanjiInfo> result;
        QSet<char32_t> seen;
        // Goes by code points, so a kanji stored as a surrogate pair is looked up as one
        // character.
        for (char32_t cp : text.toUcs4()) {
            // The limit is only a lower bound: あ (U+3042) lies above 0x2E80, so it is queried and
            // gives a record only if the character table has a row for it.
            if (cp < kFirstKanjiBlock || seen.contains(cp)) continue;
            seen.insert(cp);
            auto record = jam.character(QString::fromUcs4(&cp, 1));
            if (!record) continue;
            // A kanji that is itself a radical can be listed under its own name; it is not shown
            // as a part of itself.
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
        return result;
    });
}

void Dictionary::open_handle() {
    // The word holds kanji, so entries runs the search by form and leaves out the one by gloss.
    // Going through answer directly keeps the memos untouched.
    answer([](Handle& jam) { return jam.entries(QStringLiteral("準備"), true).size(); });
}

// QueryFailed is not caught here, so it reaches the callers of list_radicals and
// search_by_radicals as a DictionaryError.
const Dictionary::RadicalIndex* Dictionary::radical_index() {
    try {
        return &radicals_.get([this] {
            auto data = read_file([](Handle& jam) { return jam.radicals(); });
            RadicalIndex index;
            index.sorted_radicals = std::move(data.first);
            // Plain QString order compares UTF-16 units and would put surrogate pairs (from
            // 0xD800) before characters from U+E000 on; comparing code points avoids that.
            std::sort(index.sorted_radicals.begin(), index.sorted_radicals.end(),
                      [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
            index.kanji_by_radical = std::move(data.second);
            // search_by_radicals merges and intersects these lists with the standard set
            // algorithms, which need sorted input.
            for (auto& [radical, kanji] : index.kanji_by_radical) std::sort(kanji.begin(), kanji.end());
            return index;
        });
    } catch (const DatabaseMissing&) {
        return nullptr;  // nothing kept: the file may still come
    } catch (const DatabaseUnusable&) {
        return nullptr;  // as missing; a file put in its place is read again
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
        // Each pair gives the typed character, then the radicals meant, one per code point: 人亻𠆢 is
        // three radicals.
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
            // emplace keeps the first of two pairs with the same typed character, so all radicals
            // for one character belong in one string.
            map.emplace(QString::fromUtf16(typed), list);
        }
        return map;
    }();
    return aliases;
}

}  // namespace

// The meanings of one typed radical are joined, and the resulting sets are then intersected: 水
// with 木 gives the kanji listed under 水 or 氵 that are also listed under 木.
QStringList Dictionary::search_by_radicals(const QStringList& radicals) {
    // No radicals means no result, not every kanji; it also ensures that sets.front() below
    // exists.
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
            // A name unknown to the index is passed over, since another meaning of the same
            // radical may still be there.
            if (it == index->kanji_by_radical.end()) continue;
            std::vector<char32_t> joined;
            // The union stays sorted and holds a kanji found in both lists once, so it can go into
            // the next union or the intersection.
            std::set_union(kanji.begin(), kanji.end(), it->second.begin(), it->second.end(), std::back_inserter(joined));
            kanji = std::move(joined);
        }
        // With nothing for one radical the intersection must be empty, so the rest need not be
        // read.
        if (kanji.empty()) return {};
        sets.push_back(std::move(kanji));
    }
    std::vector<char32_t> found = std::move(sets.front());
    for (std::size_t i = 1; i < sets.size() && !found.empty(); ++i) {
        std::vector<char32_t> narrowed;
        std::set_intersection(found.begin(), found.end(), sets[i].begin(), sets[i].end(), std::back_inserter(narrowed));
        found = std::move(narrowed);
    }
    // The intersections keep the sorted order, so the result is by code point without another
    // sort.
    QStringList out;
    out.reserve(static_cast<qsizetype>(found.size()));
    for (char32_t cp : found) out.append(QString::fromUcs4(&cp, 1));
    return out;
}

// ---------------------------------------------------------------------------

QString dictionary_db_path() { return core::app_root_file(QStringLiteral("data/dict/jamdict.db")); }

// A local static is initialised once even when several threads call first, and the path is fixed
// by that first call.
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

// The tests for an empty word and for equal sizes come first because sliced(1) and first(1) need
// at least one character.
bool gloss_names_word(QStringView gloss, QStringView word) {
    return !word.isEmpty() && gloss.size() == word.size() && gloss.sliced(1) == word.sliced(1) &&
           gloss.first(1).compare(word.first(1), Qt::CaseInsensitive) == 0;
}

}  // namespace sorvane::language
