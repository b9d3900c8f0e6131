// The Paddle OCR add-on behind the OCR front end: the engine cache, the line
// scan with per-fragment boxes, and the add-on's install.
#include "recognition/paddle_ocr.h"

#include "core/process_state.h"

#include <cmath>
#include <exception>
#include <stdexcept>

#include "core/addons.h"
#include "recognition/manga_ocr.h"
#include "recognition/ocr.h"

namespace sorvane::recognition {

const QStringList PADDLE_PIP_SPEC{QStringLiteral("paddlepaddle==3.2.0"), QStringLiteral("paddleocr==3.3.0")};

namespace {

const QString kNotInstalled =
    QStringLiteral("PaddleOCR isn't installed \u2014 install it from Settings > OCR Capture.");
// A prediction that stops at this missing key found no text at all.
const QString kNoRegionKey = QStringLiteral("text_word_region");

// The add-on's installer, replaceable for tests.
struct Bindings {
    std::mutex mutex;
    detail::PaddleInstaller installer;
};

Bindings& bindings() {
    static Bindings b;
    return b;
}

// The engine component, bound on first success; a failed binding is tried
// again on the next load.
std::shared_ptr<PaddleOcrRunner> paddle_ocr_runner() {
    std::shared_ptr<PaddleOcrRunner> runner = paddle_ocr_runners().bind();
    if (!runner) throw std::runtime_error("no Paddle OCR engine component was provided");
    return runner;
}

detail::PaddleInstaller paddle_installer() {
    Bindings& b = bindings();
    std::lock_guard lock(b.mutex);
    return b.installer;
}

// The engine's coordinates lose their fraction toward zero. A value that is
// not a number, or is far beyond any image, is refused rather than cast.
int coordinate(double value) {
    constexpr double kLimit = 1 << 30;
    if (!std::isfinite(value) || std::abs(value) >= kLimit)
        throw OcrError(QStringLiteral("PaddleOCR failed (a box holds the value %1).").arg(value));
    return static_cast<int>(std::trunc(value));
}

QRect rect_of(const PaddleBox& box) {
    const int left = coordinate(box.left), top = coordinate(box.top);
    return QRect(left, top, coordinate(box.right) - left, coordinate(box.bottom) - top);
}

// Runs the prediction; empty when the engine found no text region at all.
QList<PaddleResult> predict(const QImage& image, const QString& variant) {
    detail::PaddleOcrState& state = detail::paddle_ocr_state();
    std::lock_guard lock(state.lock);
    const std::shared_ptr<PaddleOcrEngine> engine = detail::get_paddle_ocr(variant);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    try {
        return engine->predict(rgb, true);
    } catch (const PaddleMissingKeyError& e) {
        if (e.key() == kNoRegionKey) return {};
        std::throw_with_nested(OcrError(QStringLiteral("PaddleOCR failed (%1).").arg(QString::fromUtf8(e.what()))));
    } catch (const std::exception& e) {
        std::throw_with_nested(OcrError(QStringLiteral("PaddleOCR failed (%1).").arg(QString::fromUtf8(e.what()))));
    }
}

QList<OcrLine> read_results(const QList<PaddleResult>& results) {
    QList<OcrLine> lines;
    for (const PaddleResult& result : results) {
        const QStringList texts = result.rec_texts.value_or(QStringList());
        const QList<QStringList> words_per_line = result.text_word.value_or(QList<QStringList>());
        const QList<QList<PaddleBox>> boxes_per_line = result.text_word_boxes.value_or(QList<QList<PaddleBox>>());
        for (qsizetype i = 0; i < texts.size(); ++i) {
            const QString& text = texts.at(i);
            if (text.isEmpty()) continue;  // later lines keep their indexes
            OcrLine line{text, {}};
            const bool have_fragments = i < words_per_line.size() && !words_per_line.at(i).isEmpty();
            const bool have_boxes = i < boxes_per_line.size();
            if (have_fragments && have_boxes && words_per_line.at(i).size() == boxes_per_line.at(i).size()) {
                const QStringList& fragments = words_per_line.at(i);
                const QList<PaddleBox>& boxes = boxes_per_line.at(i);
                line.units.reserve(fragments.size());
                for (qsizetype k = 0; k < fragments.size(); ++k)
                    line.units.append({fragments.at(k), rect_of(boxes.at(k))});
            } else {
                // The fragments are missing or do not match: the whole line
                // is one unit with the line's own box.
                if (!result.rec_boxes || i >= result.rec_boxes->size())
                    throw OcrError(QStringLiteral("PaddleOCR failed (no box for the line \"%1\").").arg(text));
                line.units.append({text, rect_of(result.rec_boxes->at(i))});
            }
            lines.append(std::move(line));
        }
    }
    return lines;
}

}  // namespace

core::Replaceable<PaddleOcrRunnerFactory>& paddle_ocr_runners() {
    // The component put in place here is what an installed add-on runs on.
    static core::Replaceable<PaddleOcrRunnerFactory> runners(make_platform_paddle_ocr_runner, [](bool replaced) {
        core::set_engine_component(QString::fromLatin1(core::PADDLE_ENGINE), replaced);
    });
    return runners;
}

bool is_paddle_installed() { return core::is_installed(QString::fromLatin1(core::PADDLE)); }

bool is_paddle_ready(const QString& variant) { return detail::paddle_ocr_state().ready(variant); }

QString recognize_paddle(const QImage& image, const QString& variant) {
    QStringList texts;
    for (const OcrLine& line : detail::scan_lines_paddle(image, variant)) texts.append(line.text);
    return texts.join(QLatin1Char('\n'));
}

void PaddleInstallWorker::work() {
    const detail::PaddleInstaller installer = paddle_installer();
    QStringList command;
    try {
        // Without the engine component nothing could run what gets installed.
        core::require_engine_component(QString::fromLatin1(core::PADDLE_ENGINE));
        command = installer.command ? installer.command(PADDLE_PIP_SPEC)
                                    : core::pip_install_command(QString::fromLatin1(core::PADDLE), PADDLE_PIP_SPEC);
    } catch (const std::exception& e) {
        emit failed(QString::fromUtf8(e.what()));
        return;
    }
    // Errors while reading or waiting leave work(): the guard logs them and
    // reports them as failed, so the install card never waits for ever.
    if (!run_installer(command, QString::fromLatin1(core::kPackageInstallerName), installer.timeout_ms)) return;
    detail::refresh_paddle_lookup();
    emit done();
}

namespace detail {

const core::OrderedMap<PaddleEngineSettings>& paddle_model_kwargs() {
    static const core::OrderedMap<PaddleEngineSettings> kwargs = [] {
        PaddleEngineSettings accurate;
        accurate.lang = QStringLiteral("japan");
        PaddleEngineSettings fast;
        fast.text_detection_model_name = QStringLiteral("PP-OCRv5_mobile_det");
        fast.text_recognition_model_name = QStringLiteral("PP-OCRv5_mobile_rec");
        return core::OrderedMap<PaddleEngineSettings>{{QString(PADDLE), accurate}, {QString(PADDLE_FAST), fast}};
    }();
    return kwargs;
}

std::atomic<bool>* PaddleOcrState::flag(const QString& variant) {
    if (variant == PADDLE) return &accurate_ready_;
    if (variant == PADDLE_FAST) return &fast_ready_;
    return nullptr;
}

void PaddleOcrState::set_instance(const QString& variant, std::shared_ptr<PaddleOcrEngine> engine) {
    const bool present = engine != nullptr;
    instances.insert(variant, std::move(engine));
    if (std::atomic<bool>* f = flag(variant)) f->store(present, std::memory_order_release);
}

void PaddleOcrState::remove(const QString& variant) {
    instances.remove(variant);
    last_used_at.remove(variant);
    if (std::atomic<bool>* f = flag(variant)) f->store(false, std::memory_order_release);
}

void PaddleOcrState::clear() {
    instances.clear();
    last_used_at.clear();
    accurate_ready_.store(false, std::memory_order_release);
    fast_ready_.store(false, std::memory_order_release);
}

bool PaddleOcrState::ready(const QString& variant) const {
    if (variant == PADDLE) return accurate_ready_.load(std::memory_order_acquire);
    if (variant == PADDLE_FAST) return fast_ready_.load(std::memory_order_acquire);
    return false;
}

PaddleOcrState& paddle_ocr_state() {
    static PaddleOcrState state;
    return state;
}

std::shared_ptr<PaddleOcrEngine> get_paddle_ocr(const QString& variant) {
    PaddleOcrState& state = paddle_ocr_state();
    std::shared_ptr<PaddleOcrEngine> engine = state.instances.value(variant);
    if (!engine) {
        std::shared_ptr<PaddleOcrRunner> runner;
        try {
            runner = paddle_ocr_runner();
        } catch (const std::exception&) {
            // Settings can install what a build with the component lacks.
            std::throw_with_nested(OcrEngineMissingError(
                core::has_engine_component(QString::fromLatin1(core::PADDLE_ENGINE))
                    ? kNotInstalled
                    : core::engine_unavailable_text(QString::fromLatin1(core::PADDLE_ENGINE))));
        }
        const PaddleEngineSettings* settings = paddle_model_kwargs().find(variant);
        if (!settings) throw std::invalid_argument("Unknown Paddle OCR preset \"" + variant.toStdString() + "\"");
        engine = runner->create(*settings);
        if (!engine) throw std::runtime_error("the Paddle OCR engine component returned no engine");
        state.set_instance(variant, engine);
    }
    state.last_used_at.insert(variant, monotonic_seconds());
    return engine;
}

QList<OcrLine> scan_lines_paddle(const QImage& image, const QString& variant) {
    // The results are read after the lock is released.
    return read_results(predict(image, variant));
}

void refresh_paddle_lookup() { paddle_ocr_runners().unbind(); }

void set_paddle_installer(const PaddleInstaller& installer) {
    Bindings& b = bindings();
    std::lock_guard lock(b.mutex);
    b.installer = installer;
}

}  // namespace detail

namespace {
// Back to a fresh process's state between the jobs of one process.
[[maybe_unused]] const bool kResetRegistered = core::process_state::add_reset([] {
    Bindings& b = bindings();
    std::lock_guard lock(b.mutex);
    b.installer = {};
});
}  // namespace

}  // namespace sorvane::recognition
