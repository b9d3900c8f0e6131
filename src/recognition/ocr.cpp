#include "recognition/ocr.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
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
    SystemOcrHints hints;
};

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
    plan.margin = int(MARGIN_GLYPHS * look.glyph_px.value_or(16));
    const bool vertical = layout == ScanLayout::Box && grey.height() > grey.width() * 6 / 5;
    // Turned to dark text above; the ground is what it was.
    plan.hints = {vertical ? SystemOcrLayout::VerticalBlock : SystemOcrLayout::Block, false, look.uneven_ground,
                  look.plain_page};
    return plan;
}

// The image as the plan says: grey where the engine reads grey, turned to
// dark on light, in a margin of its own ground, resized.
QImage prepared_image(const QImage& image, const QImage& grey, const ScanPlan& plan) {
    QImage out = plan.grey ? grey : image.depth() % 8 != 0 ? image.convertToFormat(QImage::Format_RGB888) : image;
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
        for (const SystemOcrWord& word : line.words) {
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
