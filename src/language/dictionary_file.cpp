/*
 * Reads the dictionary database through SQLite statements and turns its rows into entries, senses,
 * kanji records and the tables of readings and radicals. An entry search runs in two steps:
 * read_match finds entry ids and any cards kept beside them, then read_cards fetches the cards
 * still lacking, and both hand the fields to read_card. Text travels as byte views into the
 * current row, so it must be converted or copied before the statement steps on or ends. The label
 * map is kept across calls, so a handle's later reads reuse labels made by earlier ones.
 */
#include "language/dictionary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QVarLengthArray>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace sorvane::language::detail {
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

// A dictionary entry shows at most this many glosses.
constexpr qsizetype kShownGlosses = 5;

// Splitting an empty string would give one empty item; here it means an empty list.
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
    // "a" gives one item, "a" and a trailing separator give "a" and an empty item, and a lone
    // separator gives two empty items. Testing for the end first also means memchr is not called
    // on an empty range.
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
    // Agrees with for_each_item, which counts a trailing newline as starting one more, empty item.
    return joined.isEmpty() ? 0 : 1 + qsizetype(std::count(joined.begin(), joined.end(), '\n'));
}

// Appends the first `limit` items of a newline-joined UTF-8 list.
void append_items(QByteArrayView joined, QStringList& out, qsizetype limit = -1) {
    const qsizetype count = item_count(joined);
    if (count == 0) return;
    out.reserve(out.size() + (limit < 0 ? count : std::min(count, limit)));
    for_each_item(joined, '\n', [&](QByteArrayView item) {
        // The limit is compared with the size of the whole list, not with the items added here, so
        // a limited call needs a list that starts empty. The default of -1 equals no size and so
        // never stops.
        if (out.size() == limit) return false;
        out.append(QString::fromUtf8(item));
        return true;
    });
}

// The code point `utf8` holds when it holds exactly one.
std::optional<char32_t> single_code_point(QByteArrayView utf8) {
    // Kanji are three bytes; anything else takes the long way.
    if (utf8.size() == 3) {
        // 水 is E6 B0 B4: 6 shifted by 12, 0x30 by 6 and 0x34 make 0x6C34.
        const auto b = reinterpret_cast<const uchar*>(utf8.data());
        if ((b[0] & 0xF0) == 0xE0 && (b[1] & 0xC0) == 0x80 && (b[2] & 0xC0) == 0x80) {
            const char32_t cp = char32_t(b[0] & 0x0F) << 12 | char32_t(b[1] & 0x3F) << 6 | char32_t(b[2] & 0x3F);
            // Overlong forms (below 0x800) and surrogates are not valid UTF-8; they go on to Qt's
            // decoder instead.
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) return cp;
        }
    }
    // Reached by four-byte kanji such as 𠆢, among others. Empty text or several code points give
    // nothing.
    const QList<uint> cps = QString::fromUtf8(utf8).toUcs4();
    if (cps.size() != 1) return std::nullopt;
    return char32_t(cps.first());
}

// Glosses are English: text holding kana or kanji skips the gloss search.
bool written_in_japanese(const QString& text) {
    // One such character is enough. Full-width Latin letters (from U+FF21) are in none of these
    // ranges, so text made of them still goes to the gloss search.
    for (char32_t cp : text.toUcs4())
        if ((cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x9FFF) || cp >= 0x20000) return true;
    return false;
}

}  // namespace

// change_counter reads through file_.fd, so file_ has to be declared, and thus initialised, before
// counter_.
DictionaryFile::DictionaryFile(const QString& path)
    : file_(open_regular(path)),
      counter_(change_counter()),
      conn_(open(path)) {
    // Pages are read straight from the mapped file instead of copied in
    // by a system call each; the file is read-only here.
    try {
        // The limit is 256 MiB (256 × 1024 × 1024 bytes). SQLite reads what lies beyond it in the
        // ordinary way.
        conn_.execute(QStringLiteral("PRAGMA mmap_size = 268435456"));
    } catch (const stores::SqliteError&) {
        // Unmapped reads are slower, not wrong.
    }
}

// Matches by form come first and those by gloss after them, each group in the order stored in the
// database. The form search takes the text as it stands, the gloss search its folded key.
std::vector<DictionaryFile::Card> DictionaryFile::entries(const QString& text, bool full, const QString* named) {
    std::vector<Found> found;
    read_match(kFormMatch, 0, text, full, nullptr, found);
    // An empty key, from Japanese text or from text that is nothing but a remark, leaves out the
    // gloss search.
    const QString key = written_in_japanese(text) ? QString() : detail::gloss_key(text);
    if (!key.isEmpty()) read_match(kGlossMatch, 1, key, full, named, found);
    read_cards(found, full);
    std::vector<Card> out;
    out.reserve(found.size());
    // `named` is still set only on entries whose card was not at hand in read_match, so their
    // first gloss can be tested only now. value(0) gives an empty string for an entry without
    // glosses, which does not match.
    for (Found& f : found)
        if (!f.named || language::gloss_names_word(f.card.glosses.value(0), *f.named)) out.push_back(std::move(f.card));
    return out;
}

QList<Sense> DictionaryFile::senses(const QString& written, const QString& reading) {
    // The inner query picks the lowest entry id that has both the form and the reading. When there
    // is none it yields NULL, which equals no entry_id, so no rows come back.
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

bool DictionaryFile::common_form(const QString& written) {
    Statement st =
        statement(kCommonForm, "SELECT EXISTS (SELECT 1 FROM kanji_form WHERE text = ?1 AND common = 1)");
    st.bind(1, written);
    // EXISTS gives one row holding 0 or 1, so the value has to be read as well as the step.
    return st.step() && st.int64(0) != 0;
}

std::optional<DictionaryFile::Character> DictionaryFile::character(const QString& literal) {
    Character out;
    {
        // The block ends this statement before the components are queried.
        Statement st = statement(kCharacter,
                                 "SELECT grade, meanings, on_readings, kun_readings FROM character"
                                 " WHERE literal = ?1");
        st.bind(1, literal);
        // A character without a row is reported as nothing at all, and its components are not
        // asked for.
        if (!st.step()) return std::nullopt;
        out.literal = literal;
        // A NULL grade leaves the field unset, which differs from a grade of 0.
        if (!st.is_null(0)) out.grade = static_cast<int>(st.int64(0));
        out.meanings = split_list(st.text(1));
        out.on_readings = split_list(st.text(2));
        out.kun_readings = split_list(st.text(3));
    }
    // The join gives the order by idx and also drops a component that the radical table does not
    // list.
    Statement st = statement(kComponents,
                             "SELECT rk.radical FROM radical_kanji rk JOIN radical r ON r.radical = rk.radical"
                             " WHERE rk.kanji = ?1 ORDER BY r.idx");
    st.bind(1, literal);
    while (st.step()) out.components.append(st.text(0));
    return out;
}

QList<QStringList> DictionaryFile::written_readings(const QString& text) {
    // Grouping makes an entry count once even if it lists the form twice, as common if one of
    // those rows is. Common entries come first, then lower ids, each with its kana by idx. An
    // entry without kana has no rows here.
    Statement st = statement(kWrittenReadings,
                             "SELECT f.entry_id, k.text FROM (SELECT entry_id, MAX(common) AS c FROM kanji_form"
                             " WHERE text = ?1 GROUP BY entry_id) f JOIN kana_form k ON k.entry_id = f.entry_id"
                             " ORDER BY f.c DESC, f.entry_id, k.idx");
    st.bind(1, text);
    QList<QStringList> out;
    qint64 last = -1;
    while (st.step()) {
        // The ordering keeps an entry's rows together, so a new id starts a new list: rows (10,
        // a), (10, b), (7, c) give [[a, b], [c]]. The test for an empty list covers the first row
        // whatever its id is.
        if (out.isEmpty() || st.int64(0) != last) out.append(QStringList());
        last = st.int64(0);
        out.last().append(st.text(1));
    }
    return out;
}

WrittenReadings DictionaryFile::written_readings_table() {
    std::size_t forms = 0;
    qint64 last_id = -1;
    {
        // max() is NULL exactly when the table has no rows; the builder then starts with 0 forms
        // and the last id -1. Otherwise the row count is an upper bound for the forms, as one form
        // may belong to several entries.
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
        Statement st =
            statement(kWrittenForms, "SELECT text, entry_id, common FROM kanji_form ORDER BY text, entry_id");
        // Stateless, because the decoder is used for form after form: an incomplete sequence at
        // the end of one must not run on into the next.
        QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QVarLengthArray<QChar, 256> text;
        std::string form;
        struct Row {
            qint64 id, common;
        };
        std::vector<Row> found;
        std::vector<std::int64_t> ids;
        // Hands the rows gathered for one form to the builder. It reads `form`, so it has to run
        // before `form` takes the next text.
        auto flush = [&] {
            if (found.empty()) return;
            // Common entries move to the front and the stable sort keeps the rest by id: ids 3, 5
            // and 9 with only 5 common become 5, 3, 9. This is the order the query in
            // written_readings gives.
            if (found.size() > 1)
                std::stable_sort(found.begin(), found.end(),
                                 [](const Row& a, const Row& b) { return a.common > b.common; });
            ids.clear();
            for (const Row& f : found) ids.push_back(f.id);
            // requiredSpace is an upper bound, so the view passed on ends where the decoder
            // stopped and not at the buffer's size.
            text.resize(decode.requiredSpace(qsizetype(form.size())));
            const QChar* end = decode.appendToBuffer(text.data(), QByteArrayView(form.data(), qsizetype(form.size())));
            build.add_form(QStringView(text.data(), end), ids);
            found.clear();
        };
        while (st.step()) {
            const QByteArrayView written = st.utf8(0);
            // Comparing bytes avoids decoding each row. `written` is valid only until the next
            // step, so the form is copied when it changes.
            if (written != QByteArrayView(form.data(), qsizetype(form.size()))) {
                flush();
                form.assign(written.data(), std::size_t(written.size()));
            }
            const qint64 id = st.int64(1), common = st.int64(2);
            // Rows of one form are sorted by entry, so a repeated entry is next to its first row.
            // The higher mark is kept, as MAX(common) does in written_readings.
            if (!found.empty() && found.back().id == id)
                found.back().common = std::max(found.back().common, common);
            else
                found.push_back({id, common});
        }
        // The loop flushes only when the form changes, so the last form is still waiting here.
        flush();
    }
    // Readings follow once all forms are in, since the builder is asked which entries it wants.
    // Ordering by idx gives each entry's readings in their stored order.
    Statement st = statement(kEntryReadings, "SELECT entry_id, text FROM kana_form ORDER BY entry_id, idx");
    while (st.step())
        if (const qint64 id = st.int64(0); build.wants(id)) build.add_reading(id, st.utf8(1));
    return std::move(build).finish();
}

// The list of radicals comes in no set order, and the kanji under one radical are unsorted too;
// the caller sorts both.
std::pair<QStringList, std::unordered_map<QString, std::vector<char32_t>>> DictionaryFile::radicals() {
    QStringList all;
    {
        Statement st = statement(kRadicals, "SELECT radical FROM radical");
        while (st.step()) all.append(st.text(0));
    }
    std::unordered_map<QString, std::vector<char32_t>> kanji_by_radical;
    // Rows come radical by radical: each radical's name is made once.
    Statement st = statement(kRadicalKanji, "SELECT radical, kanji FROM radical_kanji ORDER BY radical");
    QByteArray radical;
    // Stays valid while the map grows: unordered_map does not move its elements when it rehashes.
    std::vector<char32_t>* kanji = nullptr;
    while (st.step()) {
        // Testing the pointer makes the first row start a list even if its radical is empty text.
        // The radical's bytes are copied, as the view ends with the row.
        if (!kanji || st.utf8(0) != radical) {
            radical = st.utf8(0).toByteArray();
            kanji = &kanji_by_radical[QString::fromUtf8(radical)];
        }
        // A row whose kanji is not exactly one code point is left out.
        if (const auto cp = single_code_point(st.utf8(1))) kanji->push_back(*cp);
    }
    return {all, std::move(kanji_by_radical)};
}

int DictionaryFile::open_regular(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    // stat follows links, so a link to a regular file is accepted. When stat itself fails, as for
    // a missing file, nothing is thrown here; opening the connection reports it.
    if (::stat(native.constData(), &st) == 0 && !S_ISREG(st.st_mode)) throw DatabaseNotAFile{};
    // May return -1, which change_counter checks for. O_NONBLOCK keeps the open from waiting for a
    // writer should a pipe have taken the file's place since stat, and O_CLOEXEC keeps the
    // descriptor out of programs started later.
    return ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

stores::Connection DictionaryFile::open(const QString& path) {
    try {
        return stores::Connection::open_immutable(path);
    } catch (const stores::SqliteError&) {
        // The file's existence is checked only after a failure, to tell a missing file from one
        // that cannot be opened.
        if (!QFile::exists(path)) throw DatabaseMissing{};
        throw;
    }
}

// A key and kind have one row, which holds the entry ids joined by commas and, through cards_id,
// their cards joined in the same order. The left join still gives the ids when no cards are kept.
void DictionaryFile::read_match(StatementId id, int kind, const QString& key, bool full, const QString* named,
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
    // These views point into the statement's row, so they may be used only while `st` stays on it.
    std::vector<QByteArrayView> cards;
    cards.reserve(ids.size());
    for_each_item(st.utf8(1), kCardSeparator, [&](QByteArrayView card) {
        cards.push_back(card);
        return true;
    });
    // Cards are paired with ids by position. If the counts differ no pair can be relied on, so all
    // the cards are dropped and read_cards fetches each entry.
    if (cards.size() != ids.size()) cards.clear();
    // Only entries from an earlier search are checked for repeats. The place is kept as a number
    // because push_back may move the vector's storage, which would invalidate an iterator.
    const auto before = std::ptrdiff_t(found.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto seen =
            std::find_if(found.begin(), found.begin() + before, [&](const Found& f) { return f.id == ids[i]; });
        // An entry already found by its form keeps its earlier place and is not subject to the
        // gloss test.
        if (seen != found.begin() + before) continue;
        std::array<QByteArrayView, kCardFields + 1> fields;
        if (!cards.empty() && split_kept_card(cards[i], fields)) {
            // Field 2 holds the glosses. Testing the bytes here avoids building a card that would
            // be thrown away.
            if (named && !first_gloss_names(fields[2], *named)) continue;
            // Marked as read and without `named`, so read_cards passes over it and entries does
            // not test it again.
            found.push_back(Found{ids[i], true, {}, nullptr});
            std::optional<QByteArrayView> source;
            // The equals sign tells a source from none: "=ger" gives "ger", "=" an empty source,
            // and a field without the sign no source.
            if (fields[kCardFields].startsWith('=')) source = fields[kCardFields].sliced(1);
            read_card(fields, source, full, found.back().card);
        } else {
            found.push_back(Found{ids[i], false, {}, named});  // none kept (or damaged): read one by one
        }
    }
}

// Succeeds only with exactly as many fields as the array has places. One field too many is counted
// but not stored and stops the walk, so the final comparison fails for long cards as well as short
// ones.
bool DictionaryFile::split_kept_card(QByteArrayView kept, std::array<QByteArrayView, kCardFields + 1>& fields) {
    std::size_t n = 0;
    for_each_item(kept, kFieldSeparator, [&](QByteArrayView field) {
        if (n < fields.size()) fields[n] = field;
        return ++n <= fields.size();
    });
    return n == fields.size();
}

bool DictionaryFile::first_gloss_names(QByteArrayView glosses, const QString& word) {
    // Only the first gloss counts, up to the first newline or the end. The size test below spares
    // decoding: for a word of 6 UTF-16 units, a gloss of fewer than 6 or more than 18 bytes is
    // turned down at once.
    const auto end = std::find(glosses.begin(), glosses.end(), '\n');
    const QByteArrayView first(glosses.begin(), end);
    // A UTF-16 unit takes one to three UTF-8 bytes.
    if (first.size() < word.size() || first.size() > 3 * word.size()) return false;
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QVarLengthArray<QChar, 64> text(decode.requiredSpace(first.size()));
    const QChar* last = decode.appendToBuffer(text.data(), first);
    return language::gloss_names_word(QStringView(text.data(), last), word);
}

void DictionaryFile::read_cards(std::vector<Found>& found, bool full) {
    // Holds pointers into `found`, which must not grow or be reordered until this method ends.
    std::vector<std::pair<qint64, Found*>> places;
    for (Found& f : found)
        if (!f.read) places.emplace_back(f.id, &f);
    if (places.empty()) return;
    // Column 0 is the entry id, so field i is column i + 1 and the source comes after the last
    // field. A NULL source is none, which differs from an empty one.
    auto read_row = [&](const Statement& st, Card& card) {
        std::array<QByteArrayView, kCardFields + 1> fields;
        for (std::size_t i = 0; i < kCardFields; ++i) fields[i] = st.utf8(int(i) + 1);
        std::optional<QByteArrayView> source;
        if (!st.is_null(int(kCardFields) + 1)) source = st.utf8(int(kCardFields) + 1);
        read_card(fields, source, full, card);
    };
    // A single entry needs neither the JSON list nor the sort. If it has no row, its card stays
    // empty.
    if (places.size() == 1) {
        Statement st = statement(kCard,
                                 "SELECT entry_id, kanji, kana, glosses, pos, notes, antonyms, see_also, source"
                                 " FROM entry_card WHERE entry_id = ?1");
        st.bind(1, places[0].first);
        if (st.step()) read_row(st, places[0].second->card);
        return;
    }
    // Ids 12, 7 and 30 become "[12,7,30]". Bound as one value, the list lets the same statement
    // serve any number of entries.
    std::string list = "[";
    for (const auto& [id, place] : places) {
        if (list.size() > 1) list += ',';
        list += std::to_string(id);
    }
    list += ']';
    // Only the pairs are sorted, to run in step with the rows; `found` itself keeps the order of
    // the matches.
    std::sort(places.begin(), places.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Statement st = statement(kCards,
                             "SELECT entry_id, kanji, kana, glosses, pos, notes, antonyms, see_also, source"
                             " FROM entry_card WHERE entry_id IN (SELECT value FROM json_each(?1))"
                             " ORDER BY entry_id");
    st.bind(1, QString::fromLatin1(list));
    // Both sides ascend by id, so one pass is enough. With places 7, 12, 30 and rows 7, 30, the
    // row for 30 moves past 12, whose card stays empty.
    auto next = places.begin();
    while (st.step()) {
        const qint64 id = st.int64(0);
        while (next != places.end() && next->first < id) ++next;
        if (next != places.end() && next->first == id) read_row(st, next->second->card);
    }
}

void DictionaryFile::read_card(const std::array<QByteArrayView, kCardFields + 1>& fields,
                               std::optional<QByteArrayView> source, bool full, Card& out) {
    // The two kinds of card differ: a short one has the first kanji form, a full one has none but
    // adds notes, antonyms, references and the source.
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

// Keeps each label once, in order of first appearance. Decoded labels are stored in labels_, so a
// label met again is shared and not decoded anew.
void DictionaryFile::append_labels(QByteArrayView joined, QStringList& out) {
    out.reserve(out.size() + item_count(joined));
    // Labels repeat sense after sense: a repeat is known by its bytes.
    std::array<QByteArrayView, 16> taken;
    std::size_t taken_count = 0;
    for_each_item(joined, '\n', [&](QByteArrayView item) {
        // `taken` remembers the first 16 different labels only; a repeat of a later one is caught
        // by out.contains below.
        const auto taken_end = taken.begin() + std::ptrdiff_t(std::min(taken_count, taken.size()));
        if (std::find(taken.begin(), taken_end, item) != taken_end) return true;
        const std::string_view key(item.data(), std::size_t(item.size()));
        auto it = labels_.find(key);
        if (it == labels_.end()) {
            QString label = QString::fromUtf8(item);
            // The map stops growing at kMaxLabels. Labels that do not fit are still given out, but
            // decoded each time.
            if (labels_.size() >= kMaxLabels) {
                if (!out.contains(label)) out.append(std::move(label));
                return true;
            }
            // The map needs its own copy of the key, since `item` points into the current row.
            it = labels_.emplace(std::string(key), std::move(label)).first;
        }
        if (out.contains(it->second)) return true;
        out.append(it->second);
        if (taken_count < taken.size()) taken[taken_count++] = item;
        return true;
    });
}

std::optional<quint32> DictionaryFile::change_counter() const {
    uchar bytes[4];
    // SQLite's file header holds the change counter in four bytes at offset 24, highest byte
    // first: 00 00 01 02 is 258. pread leaves the descriptor's position alone. A file too short to
    // hold the counter gives nothing.
    if (file_.fd < 0 || ::pread(file_.fd, bytes, sizeof bytes, 24) != sizeof bytes) return std::nullopt;
    return qFromBigEndian<quint32>(bytes);
}

// The parts are word, reading and sense number, separated by the middle dot: 上・うえ・1 becomes 上
// (うえ), and 上・1 becomes 上. Text without a dot comes back unchanged, since split gives at least one
// part.
QString clean_word_ref(const QString& raw) {
    const QStringList parts = raw.split(QChar(0x30FB));
    if (parts.size() >= 2 && !parts[1].isEmpty()) {
        const auto cps = parts[1].toUcs4();
        // Goes by Unicode category, so full-width digits count as a sense number too.
        const bool only_digits = std::all_of(cps.begin(), cps.end(),
                                             [](uint cp) { return QChar::category(cp) == QChar::Number_DecimalDigit; });
        if (!only_digits) return parts[0] + QStringLiteral(" (") + parts[1] + QLatin1Char(')');
    }
    return parts[0];
}

QString source_language_name(const QString& code) {
    for (const auto& [known, name] : kSourceLangNames)
        if (code == QLatin1String(known)) return QString::fromLatin1(name);
    // A code not in the table is shown as it is.
    return code;
}

// The result is compared for equality with the stored gloss keys, so a change to the folding has
// to go together with the keys in the database.
QString gloss_key(const QString& text) {
    static const QRegularExpression remark(QStringLiteral("\\([^()]*\\)"));
    // Most text holds no remark: the expression is not run for it. Inner
    // remarks go first: "dog (Canis (lupus) familiaris)" is "dog".
    QString key = text;
    // Each pass removes the innermost remarks and makes the text shorter. With an unclosed
    // bracket, as in "a (b", nothing is replaced, the size stays the same and the loop ends.
    for (qsizetype before = -1; key.contains(u'(') && key.size() != before;) {
        before = key.size();
        key.replace(remark, QStringLiteral(" "));
    }
    // Spaces and case are settled before the test for "to ", so "To  eat (food)" becomes "to eat"
    // and then "eat". A lone "to" has no space after it and stays.
    key = key.simplified().toLower();
    if (key.startsWith(QLatin1String("to "))) key = key.mid(3).trimmed();
    return key;
}

}  // namespace sorvane::language::detail
