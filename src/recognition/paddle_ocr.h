#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "core/install_process.h"
#include "core/ordered_map.h"
#include "core/replaceable.h"
#include "recognition/ocr.h"

// What stands between the OCR front end and the optional Paddle OCR add-on:
// the engine component that creates one engine per preset, the engines'
// results, and the shared cache of engines.
namespace sorvane::recognition {

// A box as the engine reports it: left, top, right, bottom in pixels of the
// image it was handed.
struct PaddleBox {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};

// One result of a prediction. A key the engine did not fill has no value.
struct PaddleResult {
    std::optional<QStringList> rec_texts = {};                    // the lines found, in order
    std::optional<QList<PaddleBox>> rec_boxes = {};               // one per line, at the line's index
    std::optional<QList<QStringList>> text_word = {};             // per line, its fragment texts
    std::optional<QList<QList<PaddleBox>>> text_word_boxes = {};  // per line, one box per fragment
};

// A prediction that failed looking up a key of its own; what() is the key in
// single quotes.
class PaddleMissingKeyError : public std::runtime_error {
public:
    explicit PaddleMissingKeyError(const QString& key)
        : std::runtime_error(("'" + key + "'").toStdString()), key_(key) {}
    const QString& key() const { return key_; }

private:
    QString key_;
};

// The settings an engine is created with. The three steps are off for both
// presets; the rest sets the presets apart.
struct PaddleEngineSettings {
    bool use_doc_orientation_classify = false;
    bool use_doc_unwarping = false;
    bool use_textline_orientation = false;
    std::optional<QString> lang;
    std::optional<QString> text_detection_model_name;
    std::optional<QString> text_recognition_model_name;
    bool operator==(const PaddleEngineSettings&) const = default;
};

// A created engine. Used by one thread at a time (the cache's lock).
class PaddleOcrEngine {
public:
    virtual ~PaddleOcrEngine() = default;
    // `image` is three-channel RGB (QImage::Format_RGB888). Throws on failure.
    virtual QList<PaddleResult> predict(const QImage& image, bool return_word_box) = 0;
};

// The engine component. create() takes seconds (longer when models are
// fetched) and throws on failure.
class PaddleOcrRunner {
public:
    virtual ~PaddleOcrRunner() = default;
    virtual std::shared_ptr<PaddleOcrEngine> create(const PaddleEngineSettings& settings) = 0;
};

// The engine component of this platform; throws when there is none.
std::shared_ptr<PaddleOcrRunner> make_platform_paddle_ocr_runner();

// What makes the engine component: the platform's own, which on this system
// is none, unless a test replaced it. A replacement is declared to
// core::set_engine_component and drops the runner bound so far.
using PaddleOcrRunnerFactory = std::function<std::shared_ptr<PaddleOcrRunner>()>;
core::Replaceable<PaddleOcrRunnerFactory>& paddle_ocr_runners();

namespace detail {

// The settings of each preset ("paddle", "paddle_fast").
const core::OrderedMap<PaddleEngineSettings>& paddle_model_kwargs();

// The cached engines, one per preset, and when each was last handed out
// (seconds on the monotonic clock). Both maps change only under `lock`,
// which is also held for every use of an engine. The readiness flags mirror
// `instances`, so readiness is known without waiting behind a scan.
class PaddleOcrState {
public:
    std::mutex lock;
    core::OrderedMap<std::shared_ptr<PaddleOcrEngine>> instances;
    core::OrderedMap<double> last_used_at;

    // Call these with `lock` held.
    void set_instance(const QString& variant, std::shared_ptr<PaddleOcrEngine> engine);
    void remove(const QString& variant);  // engine and time; a missing one is no error
    void clear();

    bool ready(const QString& variant) const;

private:
    std::atomic<bool>* flag(const QString& variant);
    std::atomic<bool> accurate_ready_{false};
    std::atomic<bool> fast_ready_{false};
};

PaddleOcrState& paddle_ocr_state();

// The preset's engine, created first when it has none; renews its last-used
// time. The caller holds paddle_ocr_state().lock. Throws OcrError when the
// engine component is missing; creation errors pass through unchanged.
std::shared_ptr<PaddleOcrEngine> get_paddle_ocr(const QString& variant = PADDLE);

// Forgets the bound engine component, so that the next load looks for it
// afresh (after the add-on has just been installed).
void refresh_paddle_lookup();

// How the add-on's package installer is run. An empty command function means
// the add-on's own install command.
struct PaddleInstaller {
    std::function<QStringList(const QStringList& packages)> command;
    int timeout_ms = core::kInstallTimeoutMs;
};
void set_paddle_installer(const PaddleInstaller& installer);

}  // namespace detail

}  // namespace sorvane::recognition
