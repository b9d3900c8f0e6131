#include "language/tokenizer.h"

#include <sys/mman.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "language/dictionary.h"
#include "language/jputil.h"
#include "language/mecab_analyzer.h"
#include "language/romaji.h"
#include "language/word_units.h"

namespace sorvane::language {

namespace {

const QString kSupplementarySymbol = QStringLiteral("補助記号");
const QString kWhiteSpace = QStringLiteral("空白");

bool skipped_by_tokenize(const QString& pos1) { return pos1 == kSupplementarySymbol || pos1 == kWhiteSpace; }

// A long text's list runs to tens of MiB; touched a 4 KiB page at a time it
// costs more in page faults than the analysis. Ask for large pages where the
// system gives them only on request. Only for blocks the C library maps on
// their own (any from 32 MiB), never for part of its shared heap.
void advise_large_pages(const void* data, std::size_t bytes) {
    constexpr std::uintptr_t kLarge = std::uintptr_t(2) << 20;
    constexpr std::size_t kAlwaysMapped = std::size_t(32) << 20;
    if (bytes < kAlwaysMapped) return;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kLarge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Strings an analyser cut from one block (see Morpheme), let go of together:
// one change of the block's count instead of one for each.
class DroppedViews {
public:
    explicit DroppedViews(QString& member) : block_(member.data_ptr().d) {}
    DroppedViews(const DroppedViews&) = delete;
    DroppedViews& operator=(const DroppedViews&) = delete;
    ~DroppedViews() {
        if (count_ > 0 && block_->ref_.fetchAndSubOrdered(count_) == count_)
            QTypedArrayData<char16_t>::deallocate(block_);
    }

    // Empties `s`; a string of another block is let go of at once.
    void take(QString& s) {
        QString::DataPointer& d = s.data_ptr();
        if (!block_ || d.d != block_) {
            s.clear();
            return;
        }
        d.d = nullptr;
        d.ptr = nullptr;
        d.size = 0;
        ++count_;
    }

private:
    QTypedArrayData<char16_t>* block_;
    int count_ = 0;
};

// The reading in hiragana: the one the analyser stored with it where it
// still belongs to it, else converted.
QString hiragana(QString& katakana, QString& stored, DroppedViews& dropped) {
    if (!hiragana_stored_with(katakana, stored)) return detail::katakana_to_hiragana(std::move(katakana));
    QString out = std::move(stored);
    dropped.take(katakana);
    return out;
}

// Whether two strings are the same one (the same text in the same place), not
// only equal.
bool same_string(const QString& a, const QString& b) {
    return a.isSharedWith(b) && a.constData() == b.constData() && a.size() == b.size();
}

}  // namespace

namespace detail {

QString katakana_to_hiragana(QString text) {
    // Only U+30A1..U+30F6 move; find the first before detaching the string.
    qsizetype i = 0;
    const qsizetype n = text.size();
    const QChar* data = text.constData();
    while (i < n && (data[i].unicode() < 0x30A1 || data[i].unicode() > 0x30F6)) ++i;
    if (i == n) return text;
    QChar* out = text.data();
    for (; i < n; ++i) {
        const char16_t c = out[i].unicode();
        if (c >= 0x30A1 && c <= 0x30F6) out[i] = QChar(char16_t(c - 0x60));
    }
    return text;
}

}  // namespace detail

const Analyzer& default_analyzer() {
    // Made once and never destroyed, so a worker still running at exit never
    // meets a deleted analyser. A failed attempt is not remembered: installing
    // the dictionary later works without a restart.
    static std::mutex mutex;
    static const Analyzer* analyzer = nullptr;
    std::lock_guard lock(mutex);
    if (!analyzer) {
        const Analyzer* mecab = make_mecab_analyzer().release();
        analyzer = new WordUnitAnalyzer(*mecab, [](const QString& written) { return dictionary().readings_of(written); });
    }
    return *analyzer;
}

QList<Token> tokenize(const QString& text) { return tokenize(text, default_analyzer()); }

QList<Token> tokenize(const QString& text, const Analyzer& analyzer) {
    QList<Token> tokens;
    if (text.isEmpty()) return tokens;
    // Every token holds at least one UTF-16 unit: the list never regrows (which
    // copies it), and pages it never reaches cost nothing.
    tokens.reserve(text.size());
    advise_large_pages(tokens.constData(), std::size_t(tokens.capacity()) * sizeof(Token));
    analyzer.analyze(text, [&tokens](Morpheme&& m) {
        QString pos1 = m.part_of_speech.value(0);  // const access: the tuple stays shared
        if (skipped_by_tokenize(pos1)) return;
        DroppedViews dropped(m.reading_hiragana.isNull() ? m.base_reading_hiragana : m.reading_hiragana);
        dropped.take(m.pronunciation);  // may share the reading: dropped so a conversion below needs no copy
        // An uninflected word's base reading is the reading itself: fold it once.
        const bool same_base = same_string(m.base_reading, m.reading_form);
        if (same_base) dropped.take(m.base_reading);
        QString reading = hiragana(m.reading_form, m.reading_hiragana, dropped);
        QString base = same_base                 ? reading
                       : m.base_reading.isEmpty() ? QString()
                                                  : hiragana(m.base_reading, m.base_reading_hiragana, dropped);
        dropped.take(m.reading_hiragana);
        dropped.take(m.base_reading_hiragana);
        // The list's pages are new: ask for the lines a few tokens on early.
        if (tokens.size() + 4 <= tokens.capacity()) {
            const char* ahead = reinterpret_cast<const char*>(tokens.constData() + tokens.size() + 3);
            for (std::size_t line = 0; line < sizeof(Token); line += 64) __builtin_prefetch(ahead + line, 1);
        }
        tokens.emplaceBack(std::move(m.surface), std::move(m.dictionary_form), std::move(reading), std::move(pos1),
                           std::move(m.part_of_speech), std::move(base), std::move(m.lemma));
    });
    return tokens;
}

QString word_furigana(const QString& surface, const QString& reading) {
    if (contains_kanji(surface) && !reading.isEmpty() && reading != surface) return surface + u'[' + reading + u']';
    return surface;
}

QString sentence_reading(const QString& text) { return sentence_reading(text, default_analyzer()); }

QString sentence_reading(const QString& text, const Analyzer& analyzer) {
    QString out;
    if (text.isEmpty()) return out;
    out.reserve(text.size() * 2);
    analyzer.analyze(text, [&out](Morpheme&& m) {
        m.pronunciation.clear();
        DroppedViews dropped(m.reading_hiragana);
        const QString piece = word_furigana(m.surface, hiragana(m.reading_form, m.reading_hiragana, dropped));
        // Anki's furigana covers the text back to the last space: a bracketed
        // unit after other text needs one before it (Anki does not show it).
        if (piece.size() != m.surface.size() && !out.isEmpty() && !out.back().isSpace()) out += u' ';
        out += piece;
    });
    return out;
}

QString sentence_kana(const QString& text) { return sentence_kana(text, default_analyzer()); }

QString sentence_kana(const QString& text, const Analyzer& analyzer) {
    QStringList pieces;
    for (const Token& t : tokenize(text, analyzer)) pieces.append(t.reading.isEmpty() ? t.surface : t.reading);
    return pieces.join(u' ');
}

QString to_romaji(const QString& text) { return to_romaji(text, default_analyzer()); }

QString to_romaji(const QString& text, const Analyzer& analyzer) {
    if (text.isEmpty()) return QString();
    QStringList pieces;
    for (const RomajiSegment& s : RomajiConverter(analyzer).convert(text)) pieces.append(s.hepburn);
    const QString joined = pieces.join(u' ').trimmed();
    if (joined.isEmpty()) return QString();
    // A Latin word at the start is written as it stands (iPhone).
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty() && trimmed[0].isLetter() && !contains_japanese(trimmed.first(1)) &&
        joined.startsWith(trimmed.first(1).normalized(QString::NormalizationForm_KC)))
        return joined;
    // Capitalise the first code point only; a surrogate pair stays whole.
    const qsizetype first = (joined[0].isHighSurrogate() && joined.size() > 1) ? 2 : 1;
    const QList<uint> head = joined.first(first).toUcs4();
    const char32_t upper = QChar::toUpper(char32_t(head.first()));
    return QString::fromUcs4(&upper, 1) + joined.sliced(first);
}

}  // namespace sorvane::language
