#include "language/mecab_analyzer.h"

#include <mecab.h>
#include <sys/mman.h>

#include <QByteArray>
#include <QChar>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "language/context_readings.h"
#include "language/slot_table.h"

namespace sorvane::language {

namespace {

// UniDic feature columns this backend reads.
constexpr int kPosColumns = 6;  // pos1..pos4, cType, cForm
constexpr int kLemmaColumn = 7;
constexpr int kPronColumn = 9;
constexpr int kOrthBaseColumn = 10;
constexpr int kKanaColumn = 20;
constexpr int kKanaBaseColumn = 21;
constexpr int kColumnsRead = kKanaBaseColumn + 1;

const QString kStar = QStringLiteral("*");

// The first kColumnsRead fields of MeCab's CSV feature string, read up to the
// last of them only; a field in double quotes may hold commas. Fields not
// present are empty. `pos_prefix` is the text of the part-of-speech columns.
struct Fields {
    std::array<std::string_view, kColumnsRead> column{};
    std::string_view pos_prefix;
};

Fields split_features(const char* csv) {
    Fields f;
    if (!csv) return f;
    const char* p = csv;
    for (int n = 0; n < kColumnsRead; ++n) {
        if (*p == '"') {
            const char* open = ++p;
            while (*p && !(*p == '"' && p[1] != '"')) p += (*p == '"') ? 2 : 1;
            f.column[std::size_t(n)] = std::string_view(open, std::size_t(p - open));
            if (*p) ++p;  // the closing quote, onto the comma
        } else {
            const char* begin = p;
            while (*p && *p != ',') ++p;
            f.column[std::size_t(n)] = std::string_view(begin, std::size_t(p - begin));
        }
        if (n + 1 == kPosColumns) f.pos_prefix = std::string_view(csv, std::size_t(p - csv));
        if (!*p) {
            if (n + 1 < kPosColumns) f.pos_prefix = std::string_view(csv, std::size_t(p - csv));
            break;
        }
        ++p;  // the comma
    }
    return f;
}

QString from_utf8(std::string_view bytes) { return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())); }

// UTF-16 units of well-formed UTF-8, or -1 where it is not (QString::fromUtf8
// then decides what those bytes become).
qsizetype utf16_length(std::string_view s) {
    qsizetype units = 0;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t n;
        char32_t c;
        if (b < 0x80) {
            ++i;
            ++units;
            continue;
        }
        if (b >= 0xC2 && b < 0xE0) n = 2, c = b & 0x1F;
        else if (b >= 0xE0 && b < 0xF0) n = 3, c = b & 0x0F;
        else if (b >= 0xF0 && b < 0xF5) n = 4, c = b & 0x07;
        else return -1;
        if (i + n > s.size()) return -1;
        for (std::size_t k = 1; k < n; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return -1;
            c = (c << 6) | (t & 0x3F);
        }
        if ((n == 3 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)))
            return -1;
        i += n;
        units += n == 4 ? 2 : 1;
    }
    return units;
}

// Decodes well-formed UTF-8 into out; returns the end.
char16_t* decode_utf8(std::string_view s, char16_t* out) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            *out++ = b;
            ++i;
            continue;
        }
        const std::size_t n = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = b & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        i += n;
        if (c >= 0x10000) {
            *out++ = char16_t(0xD7C0 + (c >> 10));
            *out++ = char16_t(0xDC00 | (c & 0x3FF));
        } else {
            *out++ = char16_t(c);
        }
    }
    return out;
}

// Part-of-speech tuples repeat endlessly and are few (the dictionary's): each
// is made once for the life of the process, and its lists and strings are
// handed out as views of it, so copying one counts no references.
struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using PosCache = std::unordered_map<std::string, QStringList, TransparentHash, std::equal_to<>>;

// A string or list that refers to `kept`, which must outlive every copy.
QString view_of(const QString& kept) { return QString::fromRawData(kept.constData(), kept.size()); }
QStringList view_of(const QString* kept, qsizetype n) { return QStringList(QArrayDataPointer<QString>::fromRawData(kept, n)); }

QStringList interned_tuple(const Fields& fields) {
    struct Tuple {
        std::array<QString, kPosColumns> text, views;
    };
    static std::mutex mutex;
    static auto* tuples = new PosCache();  // never freed: tokens may outlive every thread
    std::lock_guard lock(mutex);
    auto it = tuples->find(fields.pos_prefix);
    if (it != tuples->end()) return it->second;
    auto* tuple = new Tuple();  // kept for the life of the process, like the map
    for (std::size_t c = 0; c < std::size_t(kPosColumns); ++c) {
        tuple->text[c] = fields.column[c].empty() ? kStar : from_utf8(fields.column[c]);
        tuple->views[c] = view_of(tuple->text[c]);
    }
    return tuples->emplace(std::string(fields.pos_prefix), view_of(tuple->views.data(), kPosColumns)).first->second;
}

const QStringList& pos_tuple(PosCache& cache, const Fields& fields) {
    auto it = cache.find(fields.pos_prefix);
    if (it != cache.end()) return it->second;
    return cache.emplace(std::string(fields.pos_prefix), interned_tuple(fields)).first->second;
}

// Whether the UTF-16 text [s, s + n) is the UTF-8 `utf8`.
bool same_text(const char16_t* s, std::size_t n, std::string_view utf8) {
    const qsizetype units = utf16_length(utf8);
    if (units < 0 || std::size_t(units) != n) return false;
    char16_t buffer[64];
    if (n > std::size(buffer)) return QStringView(s, qsizetype(n)) == from_utf8(utf8);
    decode_utf8(utf8, buffer);
    return std::equal(s, s + n, buffer);
}

// Where one string of a word lies in its block, in UTF-16 units; a reading's
// hiragana follows it after its NUL. Not given when `size` is 0.
struct Part {
    std::uint32_t offset = 0, size = 0;
    bool given() const { return size != 0; }
};

// What a node's feature string gives every morpheme made from it. One word's
// strings are parts of a single block, each ending in a NUL, and equal texts
// share a part: reading a word costs one allocation, and handing it on one
// change of one reference count.
struct Word {
    std::uint64_t model = 0;  // serial numbers start at 1
    const char* feature = nullptr;
    QString block;
    QString other_surface;  // the surface last seen, where it is not the block's
    Part surface, dictionary_form, lemma, reading, pronunciation, base_reading;
    QStringList part_of_speech;
    detail::ContextRule rule = detail::ContextRule::None;  // how the words around may change it
};

// Lays out the parts of a block and fills it.
class BlockBuilder {
public:
    // A part for `utf8`, shared with an equal one added before unless it
    // carries its hiragana.
    Part add(std::string_view utf8, bool with_hiragana = false) {
        if (!with_hiragana)
            for (int i = 0; i < count_; ++i)
                if (texts_[std::size_t(i)].utf8 == utf8) return texts_[std::size_t(i)].part;
        Text& t = texts_[std::size_t(count_++)];
        t.utf8 = utf8;
        qsizetype n = utf16_length(utf8);
        if (n < 0) {  // not well-formed: decoded as QString does it
            t.decoded = from_utf8(utf8);
            n = t.decoded.size();
        }
        t.with_hiragana = with_hiragana;
        t.part = Part{std::uint32_t(units_), std::uint32_t(n)};
        units_ += (n + 1) * (with_hiragana ? 2 : 1);
        return t.part;
    }

    QString build() const {
        QString block(units_, Qt::Uninitialized);
        char16_t* data = reinterpret_cast<char16_t*>(block.data());
        for (int i = 0; i < count_; ++i) {
            const Text& t = texts_[std::size_t(i)];
            char16_t* at = data + t.part.offset;
            if (t.decoded.isNull())
                decode_utf8(t.utf8, at);
            else
                std::copy_n(reinterpret_cast<const char16_t*>(t.decoded.constData()), t.part.size, at);
            at[t.part.size] = u'\0';
            if (!t.with_hiragana) continue;
            char16_t* hira = at + t.part.size + 1;
            for (std::uint32_t k = 0; k < t.part.size; ++k)
                hira[k] = (at[k] >= 0x30A1 && at[k] <= 0x30F6) ? char16_t(at[k] - 0x60) : at[k];
            hira[t.part.size] = u'\0';
        }
        return block;
    }

private:
    struct Text {
        std::string_view utf8;
        QString decoded;
        Part part;
        bool with_hiragana = false;
    };
    std::array<Text, 6> texts_{};
    int count_ = 0;
    qsizetype units_ = 0;
};

void read_features(Word& w, PosCache& pos_cache, const char* feature, std::string_view surface) {
    const Fields fields = split_features(feature);
    auto column = [&](int c) { return fields.column[std::size_t(c)]; };
    auto given = [](std::string_view f) { return !f.empty() && f != "*"; };
    w.part_of_speech = pos_tuple(pos_cache, fields);
    const std::string_view base = column(kOrthBaseColumn);
    const std::string_view kana = column(kKanaColumn);
    const std::string_view pron = column(kPronColumn);
    const std::string_view kana_base = column(kKanaBaseColumn);
    // Loan words carry their source after a hyphen (イット-it); only the headword is wanted.
    std::string_view lemma = column(kLemmaColumn);
    if (const std::size_t dash = lemma.find('-'); dash != std::string_view::npos && dash > 0)
        lemma = lemma.substr(0, dash);

    // The old block goes first: its memory is then at hand for the new one.
    w.block = QString();
    w.other_surface = QString();
    BlockBuilder block;
    w.surface = block.add(surface);
    w.dictionary_form = given(base) ? block.add(base) : Part{};
    w.lemma = given(lemma) ? block.add(lemma) : Part{};
    w.reading = given(kana) ? block.add(kana, true) : Part{};
    w.pronunciation = !given(pron) ? Part{} : pron == kana ? w.reading : block.add(pron);
    w.base_reading = !given(kana_base) ? Part{} : kana_base == kana ? w.reading : block.add(kana_base, true);
    w.block = block.build();
    w.rule = detail::context_rule(feature, surface);
}

// The morpheme a word read before gives with `surface`.
Morpheme morpheme_of(Word& w, std::string_view surface) {
    QString::DataPointer& block = w.block.data_ptr();
    if (w.other_surface.isNull() ? !same_text(block.data() + w.surface.offset, w.surface.size, surface)
                                 : !same_text(reinterpret_cast<const char16_t*>(w.other_surface.constData()),
                                              std::size_t(w.other_surface.size()), surface))
        w.other_surface = from_utf8(surface);
    const bool own_surface = w.other_surface.isNull();
    // Every view below holds a reference to the block: taken in one step.
    int views = (w.reading.given() ? 2 : 0) + (w.base_reading.given() ? 2 : 0) + int(w.pronunciation.given()) +
                int(w.lemma.given()) + (w.dictionary_form.given() ? 1 : 0);
    if (own_surface) views += w.dictionary_form.given() ? 1 : 2;
    block.d_ptr()->ref_.fetchAndAddRelaxed(views);
    auto view = [&](Part p, bool hiragana = false) {
        if (!p.given()) return QString();
        return QString(QString::DataPointer(block.d_ptr(), block.data() + p.offset + (hiragana ? p.size + 1 : 0),
                                            qsizetype(p.size)));
    };
    QString text = own_surface ? view(w.surface) : w.other_surface;
    QString dictionary_form = w.dictionary_form.given() ? view(w.dictionary_form)
                              : own_surface              ? view(w.surface)
                                                         : w.other_surface;
    return Morpheme{std::move(text),
                    std::move(dictionary_form),
                    view(w.reading),
                    view(w.pronunciation),
                    w.part_of_speech,
                    view(w.base_reading),
                    view(w.lemma),
                    view(w.reading, true),
                    view(w.base_reading, true)};
}

// The same words come back again and again, each time with the same feature
// string from the loaded dictionary: read it once and share the strings. The
// string lives in the model's dictionary as long as the model does, so it is
// kept by its address together with the model's serial number: another model
// loaded later where an old one was never reads the old one's entries. The
// surface last seen with it is shared too: a dictionary word is mostly
// written the same way.
class FeatureCache {
public:
    Morpheme get(std::uint64_t model, const char* feature, std::string_view surface,
                 detail::ContextRule* rule = nullptr) {
        Word& word = table_.slot(feature);
        if (word.model != model || word.feature != feature) {
            word.model = 0;  // a read that throws leaves no half-made word behind
            read_features(word, pos_cache_, feature, surface);
            word.model = model;
            word.feature = feature;
        }
        if (rule) *rule = word.rule;
        return morpheme_of(word, surface);
    }

    // Memory is what a morpheme costs, and a lattice gives all its nodes at
    // once: the words a few nodes ahead are asked for early, then what they
    // will need: their block, and where not kept, their feature string.
    void prefetch_word(const char* feature) const { table_.prefetch(feature); }
    void prefetch_contents(std::uint64_t model, const char* feature) const {
        const Word* word = table_.peek(feature);
        if (word) __builtin_prefetch(word->block.constData());  // used, or let go of
        if ((!word || word->model != model || word->feature != feature) && feature)
            for (int line = 0; line < 4; ++line) __builtin_prefetch(feature + 64 * line);
    }

private:
    detail::SlotTable<Word, 14> table_;  // 16,384 words, a few MiB when all are kept
    PosCache pos_cache_;
};

bool is_white_space(QChar c) { return c.isSpace(); }

// MeCab skips white space (and a few other characters its dictionary files
// under "space") without a node; give them back as morphemes of their own so
// the surfaces still join to the input.
void append_skipped(const Analyzer::Sink& out, const QString& gap) {
    qsizetype i = 0;
    while (i < gap.size()) {
        const bool space = is_white_space(gap[i]);
        qsizetype j = i + 1;
        while (j < gap.size() && is_white_space(gap[j]) == space) ++j;
        const QString run = gap.mid(i, j - i);
        const QStringList pos =
            space ? QStringList{QStringLiteral("空白"), kStar, kStar, kStar, kStar, kStar}
                  : QStringList{QStringLiteral("記号"), QStringLiteral("一般"), kStar, kStar, kStar, kStar};
        out(Morpheme{run, run, QString(), QString(), pos});
        i = j;
    }
}

// Character classes roughly as the dictionary's character definitions group
// unknown words; only used to find runs of one class.
enum class RunClass { Space, Latin, Digit, Hiragana, Katakana, Ideograph, Letter, Symbol };

RunClass run_class(char32_t c) {
    if (c < 0x80) {
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return RunClass::Latin;
        if (c >= '0' && c <= '9') return RunClass::Digit;
        return c <= ' ' ? RunClass::Space : RunClass::Symbol;
    }
    if (c >= 0x3041 && c <= 0x309F) return RunClass::Hiragana;
    if ((c >= 0x30A0 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F))
        return RunClass::Katakana;
    if ((c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3FFFF))
        return RunClass::Ideograph;
    if ((c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A)) return RunClass::Latin;
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Number_DecimalDigit) return RunClass::Digit;
    if (QChar::isSpace(c)) return RunClass::Space;
    if (category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other) return RunClass::Letter;
    return RunClass::Symbol;
}

// MeCab looks for the end of a run of one class from every position in it,
// so a run costs the square of its length. A run is cut after this many
// code points: ten times the longest unknown word MeCab groups (24), so only
// input such as one letter held down is ever cut.
constexpr std::size_t kMaxRun = 256;

// The first byte offset in [start, limit) at which a run of one class
// passes kMaxRun code points, or `limit`. `text` is valid UTF-8.
std::size_t long_run_cut(std::string_view text, std::size_t start, std::size_t limit) {
    std::size_t run = 0;
    RunClass last = RunClass::Space;
    for (std::size_t i = start; i < limit;) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (i + n > text.size()) break;
        char32_t c = n == 1 ? lead : lead & (0x7F >> n);
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        const RunClass cls = run_class(c);
        run = (run > 0 && cls == last) ? run + 1 : 1;
        last = cls;
        if (run > kMaxRun) return i;
        i += n;
    }
    return limit;
}

// MeCab maps its dictionary files read-only. Models are made and deleted
// only under this lock, held exclusively; releasing their pages holds it
// shared, so no range read from the map list can be unmapped (and reused
// for other memory) before it is advised.
std::shared_mutex& models_mutex() {
    static std::shared_mutex mutex;
    return mutex;
}

// Folders of the loaded models' dictionaries, resolved, ending in '/'.
std::multiset<std::string>& model_dirs() {
    static std::multiset<std::string> dirs;
    return dirs;
}

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<std::int64_t> last_analysis_ns{0};  // when an analysis last began or ended

struct MarkAnalysis {
    MarkAnalysis() { last_analysis_ns.store(steady_ns(), std::memory_order_relaxed); }
    ~MarkAnalysis() { last_analysis_ns.store(steady_ns(), std::memory_order_relaxed); }
    MarkAnalysis(const MarkAnalysis&) = delete;
    MarkAnalysis& operator=(const MarkAnalysis&) = delete;
};

struct ModelDeleter {
    void operator()(MeCab::Model* m) const { delete m; }
};
struct TaggerDeleter {
    void operator()(MeCab::Tagger* t) const { delete t; }
};
struct LatticeDeleter {
    void operator()(MeCab::Lattice* l) const { delete l; }
};

class MecabAnalyzer final : public Analyzer {
public:
    explicit MecabAnalyzer(const QString& dicdir) {
        const QString missing =
            QStringLiteral(
                "The Japanese dictionary is not installed (%1 is missing); install the Debian package "
                "\"unidic-mecab\".")
                .arg(dicdir);
        if (!QFileInfo(dicdir + QStringLiteral("/sys.dic")).isFile() ||
            !QFileInfo(dicdir + QStringLiteral("/dicrc")).isFile())
            throw AnalyzerUnavailable(missing);
        // The dictionary's own dicrc doubles as the resource file, so neither
        // /etc/mecabrc nor a user's ~/.mecabrc can change what is loaded.
        const QByteArray dir = QFile::encodeName(dicdir);
        const QByteArray rc = QFile::encodeName(dicdir + QStringLiteral("/dicrc"));
        std::vector<std::string> args{"mecab", "-d", dir.toStdString(), "-r", rc.toStdString()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        dir_ = QFile::encodeName(QFileInfo(dicdir).canonicalFilePath()).toStdString() + '/';
        std::unique_lock lock(models_mutex());
        model_.reset(MeCab::createModel(int(argv.size()), argv.data()));
        if (model_) tagger_.reset(model_->createTagger());
        if (!model_ || !tagger_) {
            tagger_.reset();
            model_.reset();
            throw AnalyzerUnavailable(
                QStringLiteral("The Japanese analyser could not load the dictionary in %1 (%2); "
                               "reinstall the Debian packages \"unidic-mecab\" and \"libmecab2\".")
                    .arg(dicdir, QString::fromLocal8Bit(MeCab::getLastError())));
        }
        model_dirs().insert(dir_);
    }

    ~MecabAnalyzer() override {
        std::unique_lock lock(models_mutex());
        tagger_.reset();
        model_.reset();
        model_dirs().erase(model_dirs().find(dir_));
    }

    MecabAnalyzer(const MecabAnalyzer&) = delete;
    MecabAnalyzer& operator=(const MecabAnalyzer&) = delete;

    using Analyzer::analyze;

    void analyze(const QString& text, const Sink& out) const override {
        if (text.isEmpty()) return;
        const MarkAnalysis mark;
        const QByteArray utf8 = text.toUtf8();
        const std::string_view all(utf8.constData(), std::size_t(utf8.size()));
        // The tagger is safe to share; a lattice belongs to one call.
        std::unique_ptr<MeCab::Lattice, LatticeDeleter> lattice(model_->createLattice());
        // Each piece goes in on its own, ending in a NUL: after white space
        // at a piece's end MeCab looks words up to the string's terminator,
        // and a word found in the text beyond reaches past its lattice.
        std::string piece;
        std::vector<Node> nodes;
        std::size_t cursor = 0;
        for (std::size_t start = 0; start < all.size();) {
            const std::size_t end = detail::piece_end(all, start);
            piece.assign(all.substr(start, end - start));
            lattice->set_sentence(piece.c_str(), piece.size());
            if (!tagger_->parse(lattice.get())) {
                throw sorvane::Error(
                    QStringLiteral("The Japanese analyser failed: %1").arg(QString::fromLocal8Bit(lattice->what())));
            }
            cursor = collect(*lattice, all, piece.data(), start, cursor, nodes, out);
            start = end;
        }
        if (cursor < all.size()) append_skipped(out, from_utf8(all.substr(cursor)));
    }

private:
    // What is read of a node; `start` is a byte offset into the whole text.
    struct Node {
        const char* feature;
        std::size_t start, length;
        std::size_t space;  // white space MeCab skipped before it
    };

    // Appends the morphemes of one parsed piece, a copy of `all` from
    // `piece_start` held at `piece`; returns the byte offset up to which the
    // text is covered. `nodes` is room for the piece's nodes.
    std::size_t collect(const MeCab::Lattice& lattice, std::string_view all, const char* piece,
                        std::size_t piece_start, std::size_t cursor, std::vector<Node>& nodes, const Sink& out) const {
        thread_local FeatureCache features;
        nodes.clear();
        std::vector<detail::PathWord> path;  // made when a context rule first needs it
        for (const MeCab::Node* node = lattice.bos_node(); node; node = node->next)
            if (node->stat != MECAB_BOS_NODE && node->stat != MECAB_EOS_NODE)
                nodes.push_back(Node{node->feature, piece_start + std::size_t(node->surface - piece), node->length,
                                     std::size_t(node->rlength - node->length)});
        constexpr std::size_t kWordsAhead = 16, kContentsAhead = 8;
        for (std::size_t i = 0; i < std::min(nodes.size(), kWordsAhead); ++i) features.prefetch_word(nodes[i].feature);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (i + kWordsAhead < nodes.size()) features.prefetch_word(nodes[i + kWordsAhead].feature);
            if (i + kContentsAhead < nodes.size()) features.prefetch_contents(serial_, nodes[i + kContentsAhead].feature);
            const Node& node = nodes[i];
            const std::size_t start = node.start;
            const std::size_t end = std::min(all.size(), start + node.length);
            if (start < cursor || end <= start) continue;  // never double or drop text
            if (start > cursor) append_skipped(out, from_utf8(all.substr(cursor, start - cursor)));
            cursor = end;

            const std::string_view surface = all.substr(start, end - start);
            detail::ContextRule rule;
            Morpheme m = features.get(serial_, node.feature, surface, &rule);
            if (rule != detail::ContextRule::None) {
                if (path.empty())
                    for (const Node& n : nodes)
                        path.push_back({all.substr(std::min(n.start, all.size()), n.length), n.feature});
                const std::size_t at = node.start - piece_start - node.space;  // where the lattice keeps it
                const detail::ContextChoice choice = detail::choose_in_context(rule, path, i, [&] {
                    detail::Candidates found;
                    for (const MeCab::Node* c = lattice.begin_nodes(at); c; c = c->bnext)
                        if (c->length == node.length && c->feature) found.push_back(c->feature);
                    return found;
                });
                if (choice.feature) m = features.get(serial_, choice.feature, surface);
                if (!choice.kana.empty()) give_reading(m, from_utf8(choice.kana));
                if (!choice.lemma.empty()) m.lemma = from_utf8(choice.lemma);
            }
            out(std::move(m));
        }
        return cursor;
    }

    // A reading chosen by the context for an uninflected word.
    static void give_reading(Morpheme& m, const QString& kana) {
        const bool uninflected = m.base_reading.isEmpty() || m.base_reading == m.reading_form;
        m.reading_form = kana;
        m.pronunciation = kana;
        m.reading_hiragana = QString();
        m.base_reading_hiragana = QString();
        if (uninflected) m.base_reading = kana;
    }

    // Never repeats within a process, unlike the address of a model.
    static inline std::atomic<std::uint64_t> next_serial_{1};
    const std::uint64_t serial_ = next_serial_++;
    std::string dir_;
    std::unique_ptr<MeCab::Model, ModelDeleter> model_;
    std::unique_ptr<MeCab::Tagger, TaggerDeleter> tagger_;
};

}  // namespace

// MeCab reads a run of unknown characters in time quadratic in its length
// and keeps node lengths in 16 bits, so a long text is fed in pieces, cut at
// a line break, a sentence end or a space where one is near, and within an
// overlong run of one character class. Other texts up to the limit go in
// whole.
std::size_t detail::piece_end(std::string_view all, std::size_t start) {
    constexpr std::size_t kMaxChunk = 8192;
    const std::size_t run_cut = long_run_cut(all, start, std::min(all.size(), start + kMaxChunk));
    if (run_cut < std::min(all.size(), start + kMaxChunk)) return run_cut;
    if (all.size() - start <= kMaxChunk) return all.size();
    const std::string_view window = all.substr(start, kMaxChunk);
    for (std::string_view mark : {std::string_view("\n"), std::string_view("。"), std::string_view("！"),
                                  std::string_view("？"), std::string_view(" ")}) {
        const std::size_t at = window.rfind(mark);
        if (at != std::string_view::npos && at > kMaxChunk / 2) return start + at + mark.size();
    }
    std::size_t cut = start + kMaxChunk;
    while (cut > start && (static_cast<unsigned char>(all[cut]) & 0xC0) == 0x80) --cut;  // code point boundary
    return cut;
}

std::unique_ptr<Analyzer> make_mecab_analyzer(const QString& dicdir) { return std::make_unique<MecabAnalyzer>(dicdir); }

bool release_idle_analyser_pages(double idle_after_seconds) {
    // Analyses mark their start and end: one marked after the last release
    // may have mapped pages in again.
    static std::atomic<std::int64_t> released_at_ns{0};
    const std::int64_t last = last_analysis_ns.load(std::memory_order_relaxed);
    if (last != 0 && double(steady_ns() - last) < idle_after_seconds * 1e9) return false;
    if (last != 0 && last < released_at_ns.load(std::memory_order_relaxed)) return false;
    std::shared_lock lock(models_mutex());
    if (model_dirs().empty()) return false;
    released_at_ns.store(steady_ns(), std::memory_order_relaxed);
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    bool released = false;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        // "start-end perms offset device inode   path"; only shared read-only
        // file maps, whose pages the file gives back unchanged.
        const QList<QByteArray> fields = line.simplified().split(' ');
        const qsizetype slash = line.indexOf(" /");
        if (fields.size() < 6 || fields[1] != "r--s" || slash < 0) continue;
        const std::string_view path(line.constData() + slash + 1, std::size_t(line.size() - slash - 1));
        if (std::none_of(model_dirs().begin(), model_dirs().end(),
                         [&](const std::string& dir) { return path.starts_with(dir); }))
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        bool ok_begin = false, ok_end = false;
        const quintptr begin = range.value(0).toULongLong(&ok_begin, 16);
        const quintptr end = range.value(1).toULongLong(&ok_end, 16);
        if (!ok_begin || !ok_end || end <= begin) continue;
        released = madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) == 0 || released;
    }
    return released;
}

}  // namespace sorvane::language
