#include "recognition/ocr.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "core/addons.h"
#include "core/numeric.h"
#include "core/unicode_text.h"
#include "recognition/lanczos.h"
#include "recognition/system_ocr.h"
#include "recognition/text_look.h"

namespace sorvane::recognition {

namespace {

// The line scan resizes the image so that its glyphs are about this many
// pixels high: measured on rendered screen text, Tesseract reads 14 to 64 px
// text best there, and larger glyphs cost time and misread.
constexpr double GLYPH_TARGET_PX = 40.0;
// The most the line scan enlarges (small screen text reads far better at
// three times its size), also where it sees nothing like text, and the most
// it shrinks.
constexpr double SCAN_UPSCALE = 3.0;
constexpr double SCAN_MIN_SCALE = 0.5;
// A box or strip gets a margin of its own ground of half a glyph: text
// touching the edge of a tight crop is read as well as text with room.
constexpr double MARGIN_GLYPHS = 0.5;

std::shared_ptr<SystemOcrEngine> system_engine() {
    try {
        return bind_system_ocr();
    } catch (const std::exception& e) {
        std::throw_with_nested(OcrEngineMissingError(
            QStringLiteral("The system OCR engine isn't installed (%1).").arg(QString::fromUtf8(e.what()))));
    }
}

// One guarded call of the system engine.
SystemOcrResult run_winocr(const std::shared_ptr<SystemOcrEngine>& engine, QImage image, const QString& lang,
                           const SystemOcrHints& hints = {}) {
    try {
        return engine->recognize(std::move(image), lang, hints);
    } catch (const std::exception& e) {
        std::throw_with_nested(
            OcrError(QStringLiteral("%1 failed (%2). %3")
                         .arg(engine->name(), QString::fromUtf8(e.what()), engine->language_data_hint())));
    }
}

// How one image is handed to the system engine.
struct ScanPlan {
    double scale = SCAN_UPSCALE;
    int margin = 0;     // pixels of ground added on every side, before scaling
    bool invert = false;
    bool grey = false;
    int ground = 255;
    // Ink and ground levels to flatten a box's ground to white (see flattened()).
    std::optional<std::pair<int, int>> levels;
    double glyph_px = 16;
    SystemOcrHints hints;
};

// Ink and ground closer than this are not told apart by a level cut.
constexpr int kLeastLevelGap = 48;
// After the cut, greys below this are ink or its rim: a frame drawn in a
// grey between the text's and the panel's still makes a rule.
constexpr int kNotInk = 224;

// A dialogue box's grey turned into dark ink on a flat white ground: greys
// at the ink's level or beyond become black, greys at the level of the ground
// nearest the ink or beyond become white, the antialiased rims between keep
// their shades. A see-through panel lets the scene behind it through as an
// uneven ground, which a tiled threshold cuts into specks that the engine
// reads as characters after each line; cut at the levels measured beside
// the strokes, the scene is gone. Straight runs of ink longer than any glyph
// (the panel's frame and rules) become ground too: the engine reads a frame
// as a line of its own.
QImage flattened(const QImage& grey, int ink, int ground, double glyph_px) {
    QImage out(grey.size(), QImage::Format_Grayscale8);
    std::array<uchar, 256> table{};
    for (int v = 0; v < 256; ++v) {
        const double inkiness = std::clamp(double(v - ground) / double(ink - ground), 0.0, 1.0);
        table[std::size_t(v)] = uchar(std::lround(255.0 * (1.0 - inkiness)));
    }
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* in = grey.constScanLine(y);
        uchar* row = out.scanLine(y);
        for (int x = 0; x < grey.width(); ++x) row[x] = table[in[x]];
    }
    const int w = out.width(), h = out.height();
    const int longest_across = std::max(int(std::ceil(glyph_px * 3)), w / 4);
    const int longest_down = std::max(int(std::ceil(glyph_px * 2.5)), h / 2);
    std::vector<uchar> rule(std::size_t(w) * std::size_t(h), 0);
    auto mark_runs = [&](int length, int lines, bool down, int longest) {
        for (int j = 0; j < lines; ++j) {
            int start = -1;
            for (int i = 0; i <= length; ++i) {
                const bool dark = i < length && (down ? out.constScanLine(i)[j] : out.constScanLine(j)[i]) < kNotInk;
                if (dark && start < 0) start = i;
                if (dark || start < 0) continue;
                if (i - start > longest)
                    for (int k = start; k < i; ++k)
                        rule[down ? std::size_t(k) * std::size_t(w) + std::size_t(j)
                                  : std::size_t(j) * std::size_t(w) + std::size_t(k)] = 1;
                start = -1;
            }
        }
    };
    mark_runs(w, h, false, longest_across);
    mark_runs(h, w, true, longest_down);
    // With a rule goes all the ink that touches it: its antialiased rims,
    // the rounded corners of a frame, the edges of a plate under it.
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < rule.size(); ++i)
        if (rule[i]) todo.push_back(i);
    while (!todo.empty()) {
        const std::size_t i = todo.back();
        todo.pop_back();
        const int x = int(i % std::size_t(w)), y = int(i / std::size_t(w));
        out.scanLine(y)[x] = 255;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int xx = x + dx, yy = y + dy;
                if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
                const std::size_t j = std::size_t(yy) * std::size_t(w) + std::size_t(xx);
                if (rule[j] || out.constScanLine(yy)[xx] >= kNotInk) continue;
                rule[j] = 1;
                todo.push_back(j);
            }
    }
    return out;
}

// `grey` is the image in 8-bit grey.
ScanPlan plan_scan(const QImage& grey, ScanLayout layout, bool engine_reads_grey) {
    ScanPlan plan;
    plan.grey = engine_reads_grey;
    if (grey.isNull()) return plan;
    const TextLook look = look_at_text(grey);
    if (look.glyph_px) plan.scale = std::clamp(GLYPH_TARGET_PX / *look.glyph_px, SCAN_MIN_SCALE, SCAN_UPSCALE);
    if (layout == ScanLayout::Screen) {
        plan.hints = {SystemOcrLayout::Page, look.light_text, look.uneven_ground, look.plain_page};
        return plan;
    }
    plan.invert = look.light_text;
    plan.ground = plan.invert ? 255 - look.border_grey : look.border_grey;
    plan.glyph_px = look.glyph_px.value_or(16);
    plan.margin = int(MARGIN_GLYPHS * plan.glyph_px);
    const bool vertical = layout == ScanLayout::Box && grey.height() > grey.width() * 6 / 5;
    // Turned to dark text above; the ground is what it was.
    plan.hints = {vertical ? SystemOcrLayout::VerticalBlock : SystemOcrLayout::Block, false, look.uneven_ground,
                  look.plain_page};
    // The engine reads several columns as one vertical block best, but a
    // lone column that way loses its brackets and commas and repeats glyphs;
    // its own page layout reads a lone column right.
    if (vertical && look.column_runs == 1) plan.hints.layout = SystemOcrLayout::Page;
    if (layout == ScanLayout::Box && !vertical && engine_reads_grey && look.glyph_px &&
        std::abs(look.ink_grey - look.ground_grey) >= kLeastLevelGap) {
        // Flat after the cut: one threshold for the whole box. Columns of
        // vertical type read better as they were: the cut costs their
        // closing brackets, and a vertical box is seldom a see-through panel.
        plan.levels = std::pair{look.ink_grey, look.ground_grey};
        plan.invert = false;
        plan.ground = 255;
        plan.hints.uneven_ground = false;
        plan.hints.plain_page = false;
    }
    return plan;
}

// The image as the plan says: grey where the engine reads grey, turned to
// dark on light, in a margin of its own ground, resized.
QImage prepared_image(const QImage& image, const QImage& grey, const ScanPlan& plan) {
    QImage out = plan.levels              ? flattened(grey, plan.levels->first, plan.levels->second, plan.glyph_px)
                 : plan.grey              ? grey
                 : image.depth() % 8 != 0 ? image.convertToFormat(QImage::Format_RGB888)
                                          : image;
    if (out.isNull()) return out;
    if (plan.invert) out.invertPixels();
    if (plan.margin > 0) {
        QImage framed(out.width() + 2 * plan.margin, out.height() + 2 * plan.margin, out.format());
        framed.fill(QColor(plan.ground, plan.ground, plan.ground));
        const int pixel_bytes = out.depth() / 8;
        for (int y = 0; y < out.height(); ++y)
            std::memcpy(framed.scanLine(y + plan.margin) + std::size_t(plan.margin) * pixel_bytes, out.constScanLine(y),
                        std::size_t(out.width()) * pixel_bytes);
        out = std::move(framed);
    }
    const QSize enlarged(int(core::round_half_even(out.width() * plan.scale)),
                         int(core::round_half_even(out.height() * plan.scale)));
    return enlarged == out.size() ? out : resize_lanczos3(out, enlarged);
}

// Below these the engine itself doubts what it read: a whole line whose
// characters average under the first, or a word of marks, Latin or digits
// under the second at either end of a line, is the odd shape of a scene, a
// frame's corner or speckle read as made-up characters. Kana and kanji (a
// name tag, a box's last glyph) are doubted more often when they are real,
// and made up far less often: a line of nothing else gets the third, and
// such a word at a line's end stays.
constexpr double kLeastLineConfidence = 50;
constexpr double kLeastEdgeWordConfidence = 20;
constexpr double kLeastWordsOnlyConfidence = 25;

bool kana_or_kanji(char32_t c) {
    return (c >= 0x3041 && c <= 0x309F) || (c >= 0x30A1 && c <= 0x30FA) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0x3400 && c <= 0x4DBF) || c == 0x3005;
}

bool words_only(const QString& text) {
    const QList<uint> chars = text.toUcs4();
    return !chars.isEmpty() && std::all_of(chars.begin(), chars.end(), [](uint c) { return kana_or_kanji(c); });
}

// The line without made-up words at its ends; empty when it is made up.
QList<SystemOcrWord> believed(const SystemOcrLine& line) {
    QList<SystemOcrWord> words = line.words;
    auto made_up = [](const SystemOcrWord& word) {
        return word.confidence < kLeastEdgeWordConfidence && !words_only(word.text);
    };
    while (!words.isEmpty() && made_up(words.front())) words.removeFirst();
    while (!words.isEmpty() && made_up(words.back())) words.removeLast();
    double sum = 0, chars = 0;
    bool only_words = true;
    for (const SystemOcrWord& word : words) {
        const auto n = double(word.text.size());
        sum += n * word.confidence;
        chars += n;
        only_words = only_words && words_only(word.text);
    }
    if (chars == 0 || sum / chars < (only_words ? kLeastWordsOnlyConfidence : kLeastLineConfidence)) words.clear();
    return words;
}

}  // namespace

namespace {

// The build component a recognition mode runs on; none for the system engine.
const char* engine_component(const QString& mode) {
    if (mode == MANGA) return core::MANGA_OCR_ENGINE;
    if (mode == PADDLE || mode == PADDLE_FAST) return core::PADDLE_ENGINE;
    return nullptr;
}

}  // namespace

bool ocr_engine_in_build(const QString& mode) {
    const char* component = engine_component(mode);
    return !component || core::has_engine_component(QString::fromLatin1(component));
}

QString ocr_engine_missing_text(const QString& mode) {
    const char* component = engine_component(mode);
    return component ? core::engine_unavailable_text(QString::fromLatin1(component)) : QString();
}

// Engines' text enters the program here: unpaired surrogates are replaced
// once, for every later step.
QString recognize(const QImage& image, const QString& mode) {
    if (mode == MANGA) return core::replace_lone_surrogates(recognize_manga(image));
    if (mode == PADDLE || mode == PADDLE_FAST) return core::replace_lone_surrogates(recognize_paddle(image, mode));
    return core::replace_lone_surrogates(recognize_regular(image));
}

QList<OcrLine> scan_lines(const QImage& image, const QString& engine, const QString& lang, ScanLayout layout) {
    QList<OcrLine> lines = engine == PADDLE || engine == PADDLE_FAST ? detail::scan_lines_paddle(image, engine)
                                                                     : detail::scan_lines_winocr(image, lang, layout);
    for (OcrLine& line : lines) {
        line.text = core::replace_lone_surrogates(std::move(line.text));
        for (OcrUnit& unit : line.units) unit.text = core::replace_lone_surrogates(std::move(unit.text));
    }
    return lines;
}

QString recognize_regular(const QImage& image, const QString& lang) {
    const SystemOcrResult result = run_winocr(system_engine(), image, lang);
    QStringList lines;
    lines.reserve(result.lines.size());
    for (const SystemOcrLine& line : result.lines) {
        QString text;
        for (const SystemOcrWord& word : line.words) text += word.text;
        lines.append(text);  // a line without words stays as an empty line
    }
    return lines.join(QLatin1Char('\n'));
}

void preload_system_ocr(const QString& lang) { system_engine()->preload(lang); }

namespace detail {

QList<OcrLine> scan_lines_winocr(const QImage& image, const QString& lang, ScanLayout layout) {
    const std::shared_ptr<SystemOcrEngine> engine = system_engine();
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const ScanPlan plan = plan_scan(grey, layout, engine->reads_grey());
    // Moved in, so the engine can drop it once it holds its own copy.
    const SystemOcrResult result = run_winocr(engine, prepared_image(image, grey, plan), lang, plan.hints);

    // Each value is mapped back on its own, halves to even; the margin added
    // around the image comes off the position.
    auto back = [&](double value, int margin) { return int(core::round_half_even(value / plan.scale)) - margin; };
    QList<OcrLine> lines;
    for (const SystemOcrLine& line : result.lines) {
        OcrLine out;
        out.units.reserve(line.words.size());
        // A screen keeps every line: there the doubted lines are as often
        // real text (small, large or vertical type) as made-up.
        for (const SystemOcrWord& word : layout == ScanLayout::Screen ? line.words : believed(line)) {
            const QRectF& r = word.bounding_rect;
            out.units.append({word.text, QRect(back(r.x(), plan.margin), back(r.y(), plan.margin),
                                               back(r.width(), 0), back(r.height(), 0))});
            out.text += word.text;
        }
        if (!out.text.isEmpty()) lines.append(std::move(out));
    }
    return lines;
}

}  // namespace detail

OcrWorker::OcrWorker(const QImage& image, const QString& mode, QObject* parent)
    : core::TextWorker([this] { return read(image_, mode_); }, core::failures_of<OcrError>(),
                       QStringLiteral("OCR failed: "), parent),
      image_(image),
      mode_(mode) {
    setObjectName(QStringLiteral("OcrWorker"));
}

QString OcrWorker::read(const QImage& image, const QString& mode) { return recognize(image, mode); }

}  // namespace sorvane::recognition
