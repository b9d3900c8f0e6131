#include "recognition/ocr.h"

#include <QStringList>
#include <cmath>
#include <exception>
#include <utility>

#include "core/addons.h"
#include "core/numeric.h"
#include "core/unicode_text.h"
#include "recognition/lanczos.h"
#include "recognition/system_ocr.h"

namespace sorvane::recognition {

namespace {

// The line scan enlarges the image by this factor before recognition: small
// screen text reads far better at three times its size.
constexpr double SCAN_UPSCALE = 3.0;

std::shared_ptr<SystemOcrEngine> system_engine() {
    try {
        return bind_system_ocr();
    } catch (const std::exception& e) {
        std::throw_with_nested(OcrEngineMissingError(
            QStringLiteral("The system OCR engine isn't installed (%1).").arg(QString::fromUtf8(e.what()))));
    }
}

// One guarded call of the system engine.
SystemOcrResult run_winocr(const std::shared_ptr<SystemOcrEngine>& engine, QImage image, const QString& lang) {
    try {
        return engine->recognize(std::move(image), lang);
    } catch (const std::exception& e) {
        std::throw_with_nested(
            OcrError(QStringLiteral("%1 failed (%2). %3")
                         .arg(engine->name(), QString::fromUtf8(e.what()), engine->language_data_hint())));
    }
}

int unscale(double value) { return int(core::round_half_even(value / SCAN_UPSCALE)); }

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

QList<OcrLine> scan_lines(const QImage& image, const QString& engine, const QString& lang) {
    QList<OcrLine> lines = engine == PADDLE || engine == PADDLE_FAST ? detail::scan_lines_paddle(image, engine)
                                                                     : detail::scan_lines_winocr(image, lang);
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

QList<OcrLine> scan_lines_winocr(const QImage& image, const QString& lang) {
    const QSize enlarged(int(core::round_half_even(image.width() * SCAN_UPSCALE)),
                         int(core::round_half_even(image.height() * SCAN_UPSCALE)));
    const std::shared_ptr<SystemOcrEngine> engine = system_engine();
    // Nine times the pixels: in 8-bit grey where the engine reads grey, a
    // 4K capture stays a fraction of its colour size.
    const bool grey = engine->reads_grey() && image.format() != QImage::Format_Grayscale8 && !image.isNull();
    QImage scaled = resize_lanczos3(grey ? image.convertToFormat(QImage::Format_Grayscale8) : image, enlarged);
    // Moved in, so the engine can drop it once it holds its own copy.
    const SystemOcrResult result = run_winocr(engine, std::move(scaled), lang);

    QList<OcrLine> lines;
    for (const SystemOcrLine& line : result.lines) {
        OcrLine out;
        out.units.reserve(line.words.size());
        for (const SystemOcrWord& word : line.words) {
            // Each value is mapped back on its own, halves to even.
            const QRectF& r = word.bounding_rect;
            out.units.append(
                {word.text, QRect(unscale(r.x()), unscale(r.y()), unscale(r.width()), unscale(r.height()))});
            out.text += word.text;
        }
        if (!out.text.isEmpty()) lines.append(std::move(out));
    }
    return lines;
}

}  // namespace detail

OcrWorker::OcrWorker(const QImage& image, const QString& mode, QObject* parent)
    : core::GuardedThread(parent), image_(image), mode_(mode) {
    setObjectName(QStringLiteral("OcrWorker"));
}

QString OcrWorker::read(const QImage& image, const QString& mode) { return recognize(image, mode); }

void OcrWorker::work() {
    QString text;
    try {
        text = read(image_, mode_);
    } catch (const OcrError& e) {
        emit failed(e.message());
        return;
    }
    // Any other error leaves work(): the guard logs it and report_unexpected
    // turns it into failed().
    emit done(text);
}

void OcrWorker::report_unexpected(const QString& message) { emit failed(QStringLiteral("OCR failed: ") + message); }

}  // namespace sorvane::recognition
