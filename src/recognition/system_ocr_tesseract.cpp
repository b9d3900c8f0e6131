// Linux backend of the system OCR engine: Tesseract 5 through libtesseract.
#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QByteArray>
#include <QRect>
#include <QStringView>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "recognition/system_ocr.h"

namespace sorvane::recognition {

namespace {

bool is_japanese(const QString& tag) {
    return tag.compare(QLatin1String("ja"), Qt::CaseInsensitive) == 0 ||
           tag.startsWith(QLatin1String("ja-"), Qt::CaseInsensitive) ||
           tag.startsWith(QLatin1String("ja_"), Qt::CaseInsensitive);
}

// Tesseract names the language data by file; Japanese comes as a horizontal
// and a vertical model, and screen text may be either.
std::string tesseract_languages(const QString& lang) {
    const QString tag = lang.trimmed();
    return is_japanese(tag) ? "jpn+jpn_vert" : tag.toStdString();
}

// The models for text known to run across. With both Japanese models loaded
// Tesseract reads many horizontal words a second time with the vertical one,
// which triples the time of a screen and reads no better.
std::string horizontal_languages(const QString& lang) {
    const QString tag = lang.trimmed();
    return is_japanese(tag) ? "jpn" : tag.toStdString();
}

tesseract::PageSegMode page_segmentation(SystemOcrLayout layout) {
    switch (layout) {
    case SystemOcrLayout::Block:
        return tesseract::PSM_SINGLE_BLOCK;
    case SystemOcrLayout::VerticalBlock:
        return tesseract::PSM_SINGLE_BLOCK_VERT_TEXT;
    case SystemOcrLayout::Line:
        return tesseract::PSM_SINGLE_LINE;
    case SystemOcrLayout::Page:
        break;
    }
    return tesseract::PSM_AUTO;
}

// Measured on rendered screen text: a ground that changes behind the text
// wants Otsu per tile; Sauvola's local threshold reads dark text on a plain
// page best (large glyphs and vertical columns included) but loses light
// text and finds specks all over a scene around a panel, where one Otsu
// threshold for the page reads best.
const char* thresholding(const SystemOcrHints& hints) {
    if (hints.uneven_ground) return "1";                      // tiled Otsu
    if (hints.plain_page && !hints.light_text) return "2";  // Sauvola
    return "0";                                               // Otsu
}

// Tesseract's binarised page: set bits are ink.
class InkMap {
public:
    explicit InkMap(Pix* pix) : pix_(pix) {}
    ~InkMap() {
        if (pix_) pixDestroy(&pix_);
    }
    InkMap(const InkMap&) = delete;
    InkMap& operator=(const InkMap&) = delete;

    bool valid() const { return pix_ && pixGetDepth(pix_) == 1; }
    QRect rect() const { return valid() ? QRect(0, 0, int(pixGetWidth(pix_)), int(pixGetHeight(pix_))) : QRect(); }
    bool ink(int x, int y) const {
        const l_uint32* row = pixGetData(pix_) + size_t(y) * pixGetWpl(pix_);
        return GET_DATA_BIT(row, x);
    }

private:
    Pix* pix_;
};

struct Span {
    int begin = 0, end = 0;  // along the reading direction, end exclusive
};

// Cuts a line's ink into glyph cells along its reading direction. Japanese
// glyphs are about as wide as the line is thick, so runs of ink (a glyph may
// have several, like 語 or 川) are merged while the cell stays within that.
std::vector<Span> glyph_cells(const InkMap& ink, QRect box, bool vertical) {
    box &= ink.rect();
    std::vector<Span> cells;
    if (box.isEmpty()) return cells;
    const int length = vertical ? box.height() : box.width();
    const int thickness = vertical ? box.width() : box.height();
    const int limit = std::max(1, thickness * 21 / 20);
    const int origin = vertical ? box.top() : box.left();

    // Light text on a dark panel binarises the other way round: then the
    // line's box is mostly set and the glyphs are the unset pixels.
    qint64 set = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) set += ink.ink(x, y);
    const bool glyph_bit = set * 2 <= qint64(length) * thickness;

    std::vector<bool> inked(length, false);
    for (int i = 0; i < length; ++i)
        for (int j = 0; j < thickness; ++j) {
            const int x = vertical ? box.left() + j : box.left() + i;
            const int y = vertical ? box.top() + i : box.top() + j;
            if (ink.ink(x, y) == glyph_bit) {
                inked[i] = true;
                break;
            }
        }
    for (int i = 0; i < length;) {
        if (!inked[i]) {
            ++i;
            continue;
        }
        Span run{i, i};
        while (run.end < length && inked[run.end]) ++run.end;
        if (!cells.empty() && run.end - cells.back().begin <= limit)
            cells.back().end = run.end;
        else
            cells.push_back(run);
        i = run.end;
    }
    for (Span& c : cells) {
        c.begin += origin;
        c.end += origin;
    }
    return cells;
}

// Tesseract's recognised text is right, but the boxes it gives Japanese
// characters can sit a whole glyph away from their ink. When the line's ink
// splits into exactly one cell per character, each word gets the cells of
// its own characters instead; otherwise Tesseract's boxes stay.
void align_words_to_ink(SystemOcrLine& line, const InkMap& ink, QRect box, bool vertical) {
    std::vector<int> counts;
    size_t total = 0;
    for (const SystemOcrWord& word : line.words) {
        int n = 0;
        for (char32_t c : QStringView(word.text).toUcs4())
            if (!QChar::isSpace(c)) ++n;
        counts.push_back(n);
        total += size_t(n);
    }
    const std::vector<Span> cells = glyph_cells(ink, box, vertical);
    if (cells.size() != total || total == 0) return;
    size_t next = 0;
    for (size_t w = 0; w < counts.size(); ++w) {
        if (counts[w] == 0) continue;
        const Span span{cells[next].begin, cells[next + counts[w] - 1].end};
        next += size_t(counts[w]);
        line.words[qsizetype(w)].bounding_rect =
            vertical ? QRectF(box.left(), span.begin, box.width(), span.end - span.begin)
                     : QRectF(span.begin, box.top(), span.end - span.begin, box.height());
    }
}

// The grey image as the 8-bit Pix Tesseract would build from its bytes;
// null when there is no memory for it.
Pix* grey_pix(const QImage& image) {
    Pix* pix = pixCreate(image.width(), image.height(), 8);
    if (!pix) return nullptr;
    l_uint32* row = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < image.height(); ++y, row += wpl) {
        const uchar* in = image.constScanLine(y);
        for (int x = 0; x < image.width(); ++x) SET_DATA_BYTE(row, x, in[x]);
    }
    return pix;
}

// A TessBaseAPI may only be used by one thread at a time and takes a while to
// load its models, so idle engines are kept per language and lent out.
class TesseractOcrEngine final : public SystemOcrEngine {
public:
    QString name() const override { return QStringLiteral("Tesseract OCR"); }

    QString language_data_hint() const override {
        return QStringLiteral(
            "The Japanese OCR data may be missing. Install the Debian packages \"tesseract-ocr-jpn\" and "
            "\"tesseract-ocr-jpn-vert\".");
    }

    // Tesseract binarises a grey version of whatever it is given.
    bool reads_grey() const override { return true; }

    // The horizontal models read most screens; both are loaded at the first
    // vertical text.
    void preload(const QString& lang) override { Lease lease(*this, horizontal_languages(lang)); }

    bool release_idle(double idle_after_seconds) override {
        const auto now = std::chrono::steady_clock::now();
        std::vector<std::unique_ptr<tesseract::TessBaseAPI>> released;
        {
            std::lock_guard lock(mutex_);
            for (auto& [languages, idle] : idle_) {
                auto keep = idle.begin();
                for (auto it = idle.begin(); it != idle.end(); ++it) {
                    if (std::chrono::duration<double>(now - it->since).count() >= idle_after_seconds)
                        released.push_back(std::move(it->api));
                    else
                        *keep++ = std::move(*it);
                }
                idle.erase(keep, idle.end());
            }
        }
        // Destroyed here, outside the lock: freeing a model takes a moment.
        return !released.empty();
    }

    SystemOcrResult recognize(QImage image, const QString& lang, const SystemOcrHints& hints) override {
        if (image.isNull() || image.width() == 0 || image.height() == 0) return {};
        // libtesseract parallelises with OpenMP. On a busy machine (or with
        // several recognitions at once) its fixed-size spinning teams cost
        // several times what they save; let the runtime shrink them to the
        // free cores. The setting belongs to the calling thread only.
        omp_set_dynamic(1);
        if (hints.layout == SystemOcrLayout::VerticalBlock) {
            Lease lease(*this, tesseract_languages(lang));
            set_image(lease.api(), std::move(image), hints);
            return read_page(lease.api());
        }
        Lease across(*this, horizontal_languages(lang));
        set_image(across.api(), std::move(image), hints);
        if (hints.layout != SystemOcrLayout::Page || tesseract_languages(lang) == horizontal_languages(lang))
            return read_page(across.api());
        // A page may hold vertical text too. The layout is found once; only
        // when it has a vertical line is the page read again with both models.
        const PageLayout layout = page_layout(across.api());
        switch (layout.found) {
        case LinesFound::None:
            return {};
        case LinesFound::Horizontal:
            if (worth_sharing(layout.lines)) {
                Pix* page = pixClone(across.api().GetInputImage());
                across.give_back();
                return read_lines(page, layout.lines, lang, hints);
            }
            return read_page(across.api());  // recognition reuses the layout found
        case LinesFound::SomeVertical:
            break;
        }
        Pix* input = pixClone(across.api().GetInputImage());
        across.give_back();
        Lease both(*this, tesseract_languages(lang));
        set_image(both.api(), input, hints);
        pixDestroy(&input);
        return read_page(both.api());
    }

private:
    static constexpr int kSourceDpi = 300;

    static void set_options(tesseract::TessBaseAPI& api, const SystemOcrHints& hints) {
        api.SetPageSegMode(page_segmentation(hints.layout));
        api.SetVariable("thresholding_method", thresholding(hints));
    }

    static void set_image(tesseract::TessBaseAPI& api, QImage image, const SystemOcrHints& hints) {
        set_options(api, hints);
        // Tesseract keeps its own copy of the pixels, so ours go before it
        // recognises: at nine times a 4K capture that is most of the peak.
        if (image.format() == QImage::Format_Grayscale8) {
            Pix* pix = grey_pix(image);
            image = QImage();
            if (!pix) throw std::bad_alloc();
            api.SetImage(pix);
            pixDestroy(&pix);
        } else {
            QImage pixels = image.convertToFormat(QImage::Format_RGB888);
            image = QImage();
            api.SetImage(pixels.constBits(), pixels.width(), pixels.height(), 3, int(pixels.bytesPerLine()));
        }
        // Screen captures carry no resolution; this keeps Tesseract from guessing.
        api.SetSourceResolution(kSourceDpi);
    }

    static void set_image(tesseract::TessBaseAPI& api, Pix* pix, const SystemOcrHints& hints) {
        if (!pix) throw std::bad_alloc();
        set_options(api, hints);
        api.SetImage(pix);
        api.SetSourceResolution(kSourceDpi);
    }

    enum class LinesFound { None, Horizontal, SomeVertical };

    // The page's layout: whether it has lines and which way they run, and
    // where the lines that will be read lie (pictures and rules are not read).
    struct PageLayout {
        LinesFound found = LinesFound::None;
        std::vector<QRect> lines;  // in the engine's reading order
    };

    static PageLayout page_layout(tesseract::TessBaseAPI& api) {
        PageLayout layout;
        std::unique_ptr<tesseract::PageIterator> it(api.AnalyseLayout());
        if (!it || it->Empty(tesseract::RIL_TEXTLINE)) return layout;
        layout.found = LinesFound::Horizontal;
        do {
            tesseract::Orientation orientation;
            tesseract::WritingDirection direction;
            tesseract::TextlineOrder order;
            float deskew = 0.0f;
            it->Orientation(&orientation, &direction, &order, &deskew);
            if (direction == tesseract::WRITING_DIRECTION_TOP_TO_BOTTOM) layout.found = LinesFound::SomeVertical;
            const tesseract::PolyBlockType type = it->BlockType();
            if (tesseract::PTIsImageType(type) || tesseract::PTIsLineType(type)) continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
            layout.lines.push_back(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
        } while (it->Next(tesseract::RIL_TEXTLINE));
        return layout;
    }

    // A page of many lines is read line by line on a few engines at once:
    // recognition takes most of a dense screen's time, and the engine reads
    // each line on its own anyway. Only where the layout's lines lie apart:
    // a line found across a picture beside the text takes in parts of its
    // neighbours, which read as made-up lines when cut out alone.
    static constexpr std::size_t kLeastLinesToShare = 6;
    static constexpr unsigned kMostReaders = 3;

    static bool worth_sharing(const std::vector<QRect>& lines) {
        if (lines.size() < kLeastLinesToShare) return false;
        for (std::size_t i = 0; i < lines.size(); ++i)
            for (std::size_t j = i + 1; j < lines.size(); ++j)
                if (lines[i].intersects(lines[j])) return false;
        return true;
    }

    // Line `i` of `lines` cut out of `page` with a margin of a quarter of its
    // height (reaching at most halfway to a neighbour above or below), read
    // as one line; its boxes are moved back into the page.
    static SystemOcrResult read_line(tesseract::TessBaseAPI& api, Pix* page, const std::vector<QRect>& lines,
                                     std::size_t i, SystemOcrHints hints) {
        const QRect line = lines[i];
        const int margin = std::max(2, line.height() / 4);
        int top = line.top() - margin, bottom = line.bottom() + margin;
        for (const QRect& other : lines) {
            if (other == line || other.right() < line.left() - margin || other.left() > line.right() + margin) continue;
            if (other.bottom() < line.top()) top = std::max(top, (other.bottom() + line.top()) / 2 + 1);
            if (other.top() > line.bottom()) bottom = std::min(bottom, (other.top() + line.bottom()) / 2 - 1);
        }
        const QRect cut = QRect(QPoint(line.left() - margin, top), QPoint(line.right() + margin, bottom)) &
                          QRect(0, 0, int(pixGetWidth(page)), int(pixGetHeight(page)));
        Box* box = boxCreate(cut.x(), cut.y(), cut.width(), cut.height());
        Pix* piece = box ? pixClipRectangle(page, box, nullptr) : nullptr;
        if (box) boxDestroy(&box);
        hints.layout = SystemOcrLayout::Line;
        set_image(api, piece, hints);
        pixDestroy(&piece);
        SystemOcrResult result = read_page(api);
        for (SystemOcrLine& read : result.lines)
            for (SystemOcrWord& word : read.words) word.bounding_rect.translate(cut.x(), cut.y());
        return result;
    }

    // Reads `lines` of `page` (taken over) on this thread and up to two
    // helpers, each on an engine of its own; the lines come out in the
    // layout's order.
    SystemOcrResult read_lines(Pix* page, const std::vector<QRect>& lines, const QString& lang,
                               const SystemOcrHints& hints) {
        const std::unique_ptr<Pix, void (*)(Pix*)> held(page, [](Pix* p) { pixDestroy(&p); });
        const std::string languages = horizontal_languages(lang);
        std::vector<SystemOcrResult> parts(lines.size());
        std::atomic<std::size_t> next{0};
        std::mutex failed_mutex;
        std::exception_ptr failure;
        auto read = [&] {
            try {
                omp_set_dynamic(1);
                Lease lease(*this, languages);
                for (std::size_t i; (i = next++) < lines.size();)
                    parts[i] = read_line(lease.api(), page, lines, i, hints);
            } catch (...) {
                next = lines.size();  // the others stop too
                std::lock_guard lock(failed_mutex);
                if (!failure) failure = std::current_exception();
            }
        };
        {
            // Joined when this block ends, before anything they use goes.
            std::vector<std::future<void>> helpers;
            const unsigned readers = std::clamp(std::thread::hardware_concurrency(), 1u, kMostReaders);
            for (unsigned k = 1; k < readers; ++k) {
                try {
                    helpers.push_back(std::async(std::launch::async, read));
                } catch (const std::system_error&) {
                    break;  // no thread to spare: fewer readers
                }
            }
            read();
        }
        if (failure) std::rethrow_exception(failure);
        SystemOcrResult result;
        for (SystemOcrResult& part : parts) result.lines.append(std::move(part.lines));
        return result;
    }

    // Recognises the image set on `api` and collects its lines of words.
    static SystemOcrResult read_page(tesseract::TessBaseAPI& api) {
        SystemOcrResult result;
        if (api.Recognize(nullptr) != 0) throw std::runtime_error("Tesseract could not recognise the image");

        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (!it || it->Empty(tesseract::RIL_WORD)) return result;
        const InkMap ink(api.GetThresholdedImage());
        SystemOcrLine line;
        QRect line_box;
        bool vertical = false;
        auto finish_line = [&] {
            if (line.words.isEmpty()) return;
            if (ink.valid()) align_words_to_ink(line, ink, line_box, vertical);
            result.lines.append(std::exchange(line, {}));
        };
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                finish_line();
                int left = 0, top = 0, right = 0, bottom = 0;
                it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
                line_box = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
                tesseract::Orientation orientation;
                tesseract::WritingDirection direction;
                tesseract::TextlineOrder order;
                float deskew = 0.0f;
                it->Orientation(&orientation, &direction, &order, &deskew);
                vertical = direction == tesseract::WRITING_DIRECTION_TOP_TO_BOTTOM;
            }
            std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_WORD));
            const QString text = utf8 ? QString::fromUtf8(utf8.get()) : QString();
            int left = 0, top = 0, right = 0, bottom = 0;
            // Tesseract reports ink it could not read (rules, edges, shading)
            // as words of blanks; those are not text.
            if (text.trimmed().isEmpty() || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
                continue;
            line.words.append(SystemOcrWord{text, QRectF(left, top, right - left, bottom - top),
                                            double(it->Confidence(tesseract::RIL_WORD))});
        } while (it->Next(tesseract::RIL_WORD));
        finish_line();
        return result;
    }
    static constexpr size_t kMaxIdlePerLanguage = 4;

    class Lease {
    public:
        Lease(TesseractOcrEngine& owner, std::string languages)
            : owner_(owner), languages_(std::move(languages)), api_(owner.take(languages_)) {}
        ~Lease() { give_back(); }
        // Early, so that another engine may be lent meanwhile.
        void give_back() {
            if (!api_) return;
            api_->Clear();
            owner_.give_back(languages_, std::move(api_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        tesseract::TessBaseAPI& api() { return *api_; }

    private:
        TesseractOcrEngine& owner_;
        std::string languages_;
        std::unique_ptr<tesseract::TessBaseAPI> api_;
    };

    std::unique_ptr<tesseract::TessBaseAPI> take(const std::string& languages) {
        {
            std::lock_guard lock(mutex_);
            auto& idle = idle_[languages];
            if (!idle.empty()) {
                auto api = std::move(idle.back().api);
                idle.pop_back();
                return api;
            }
        }
        // Loading runs outside the lock so other threads can lend idle engines.
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        std::vector<std::string> names{"debug_file"};
        std::vector<std::string> values{"/dev/null"};
        if (languages.empty() ||
            api->Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
            std::string message = "could not load the language data \"" + languages + "\"";
            const QByteArray prefix = qgetenv("TESSDATA_PREFIX");
            if (!prefix.isEmpty()) message += " from " + prefix.toStdString();
            throw std::runtime_error(message);
        }
        api->SetPageSegMode(tesseract::PSM_AUTO);
        return api;
    }

    void give_back(const std::string& languages, std::unique_ptr<tesseract::TessBaseAPI> api) {
        std::lock_guard lock(mutex_);
        auto& idle = idle_[languages];
        if (idle.size() < kMaxIdlePerLanguage) idle.push_back({std::move(api), std::chrono::steady_clock::now()});
    }

    struct Idle {
        std::unique_ptr<tesseract::TessBaseAPI> api;
        std::chrono::steady_clock::time_point since;  // given back at
    };

    std::mutex mutex_;
    std::map<std::string, std::vector<Idle>> idle_;
};

}  // namespace

std::shared_ptr<SystemOcrEngine> make_platform_system_ocr() { return std::make_shared<TesseractOcrEngine>(); }

}  // namespace sorvane::recognition
