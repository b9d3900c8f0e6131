#pragma once

#include <QImage>
#include <QLatin1StringView>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <memory>

#include "core/error.h"
#include "core/guarded_thread.h"
#include "core/install_process.h"
#include "core/job_worker.h"

// The one door through which the program turns an image into Japanese text.
namespace sorvane::recognition {

// Engine identifiers, compared exactly (case matters).
inline constexpr QLatin1StringView REGULAR{"regular"};          // the system OCR engine; the default
inline constexpr QLatin1StringView PADDLE{"paddle"};            // Paddle OCR, accurate preset (add-on)
inline constexpr QLatin1StringView PADDLE_FAST{"paddle_fast"};  // Paddle OCR, fast preset (add-on)
inline constexpr QLatin1StringView MANGA{"manga"};              // manga OCR model, one pre-cropped image

// One positioned fragment of a line: its text and its box in pixels of the
// image the caller passed in.
struct OcrUnit {
    QString text;
    QRect rect;
    bool operator==(const OcrUnit&) const = default;
};

struct OcrLine {
    QString text;
    QList<OcrUnit> units;  // in the engine's order
    bool operator==(const OcrLine&) const = default;
};

// Raised for an engine that isn't installed, a model that failed to load or
// a recognition that failed; the message is shown to the user unchanged.
class OcrError : public sorvane::Error {
public:
    using sorvane::Error::Error;
};

// The engine asked for isn't installed, or isn't part of this build: the
// message names it, and is shown where a failed read would say less.
class OcrEngineMissingError : public OcrError {
public:
    using OcrError::OcrError;
};

// Whether this build includes the engine named by `mode` ("regular" always).
bool ocr_engine_in_build(const QString& mode);
// "<engine> is not included in this build." for a mode this build lacks.
QString ocr_engine_missing_text(const QString& mode);

// Plain text of the whole image, read by the engine named by `mode`
// ("manga", "paddle", "paddle_fast"; anything else is the system engine).
// Blocks; call it on a worker thread. Engine errors pass through unchanged.
QString recognize(const QImage& image, const QString& mode);

// What a scanned image holds; it decides how the system engine looks for
// text in it. Paddle OCR finds its own lines and ignores it.
enum class ScanLayout {
    Screen,  // a screen or window: text anywhere, in either direction
    Box,     // a dialogue box the user marked: one block of lines
    Strip,   // the strip around a click: one line, or parts of two or three
};

// Lines with a box per fragment, for mapping words back to screen positions.
// "paddle" and "paddle_fast" go to Paddle OCR (which ignores `lang`);
// every other value, "manga" included, to the system engine.
QList<OcrLine> scan_lines(const QImage& image, const QString& engine = REGULAR,
                          const QString& lang = QStringLiteral("ja"), ScanLayout layout = ScanLayout::Screen);

// System engine: lines joined with "\n", words of a line without separator.
// The image is read as it is.
QString recognize_regular(const QImage& image, const QString& lang = QStringLiteral("ja"));

// Manga OCR model: text of one image already cropped to a line or bubble,
// exactly as the model gives it. Loads the model on first use; the model's
// own errors pass through unchanged.
QString recognize_manga(const QImage& image);

// Whether the whole-page manga scan can run (the detector model is there).
bool is_manga_detector_installed();

// Whether the manga OCR model is loaded; answers at once, also during a load.
bool is_manga_ready();

// A whole manga page: one line per text block that yields text, in manga
// reading order, with one unit per text line of the block.
QList<OcrLine> scan_lines_manga(const QImage& page);

// Paddle OCR with the preset `variant`: its lines joined with "\n".
QString recognize_paddle(const QImage& image, const QString& variant = PADDLE);

// What the Paddle add-on installs, in this order.
extern const QStringList PADDLE_PIP_SPEC;

// Whether the Paddle add-on is installed; looks afresh at every call.
bool is_paddle_installed();

// Whether the preset has a loaded engine; answers at once, also during a
// scan or a load. When false, the next scan with it waits for the load.
bool is_paddle_ready(const QString& variant = PADDLE);

// Drops every cached model that is not in use and was last handed out at
// least `idle_after_seconds` ago, the system engine's idle engines included.
// Never waits: a cache whose lock is busy is left for the next call.
void unload_idle(double idle_after_seconds);

// Loads one system engine for `lang` ahead of the first scan. Throws
// OcrError when there is no engine, or the engine's own error.
void preload_system_ocr(const QString& lang = QStringLiteral("ja"));

class MangaOcrModel;

namespace detail {

// The model hub repository of the manga OCR model and the files a usable
// local copy must hold.
inline constexpr QLatin1StringView MANGA_OCR_REPO_ID{"kha-white/manga-ocr-base"};
QStringList manga_ocr_required_files();

// The shared manga OCR model, loaded first when none is. Throws OcrError
// when the runner is missing or both load attempts fail.
std::shared_ptr<MangaOcrModel> get_manga_ocr();

// "complete", "partial" or "missing": how much of the model the hub cache
// holds. Never throws.
QString manga_model_cache_state();

// Deletes the model's folder in the hub cache, as far as it can; never
// follows symbolic links and never throws.
void clear_manga_model_cache();

// The system engine's line scan: the image is resized so that its glyphs
// are about 40 px high (at most three times, where no text is seen three
// times), a box or strip is turned to dark text and given a margin, and the
// boxes are mapped back. Lines without text are dropped.
QList<OcrLine> scan_lines_winocr(const QImage& image, const QString& lang = QStringLiteral("ja"),
                                 ScanLayout layout = ScanLayout::Screen);
QList<OcrLine> scan_lines_paddle(const QImage& image, const QString& variant = PADDLE);
}  // namespace detail

// Installs the Paddle add-on with the package installer as a child process:
// progress per output line, then done, or failed with the start error, the
// last output lines or the exit code.
class PaddleInstallWorker : public core::InstallWorker {
    Q_OBJECT
public:
    using core::InstallWorker::InstallWorker;

protected:
    void work() override;
};

// Loads the manga OCR model in the background, so that the first capture
// does not wait for it. A missing runner or a failed load is dropped
// silently (the next real use reports it); other errors go to the error log.
class MangaOcrPreloadWorker : public core::GuardedThread {
    Q_OBJECT
public:
    using core::GuardedThread::GuardedThread;

protected:
    void work() override;
};

// Loads the accurate Paddle preset in the background; a missing add-on is
// dropped silently, other errors go to the error log.
class PaddleOcrPreloadWorker : public core::GuardedThread {
    Q_OBJECT
public:
    using core::GuardedThread::GuardedThread;

protected:
    void work() override;
};

// Runs recognize() off the GUI thread and emits exactly one of done/failed.
// OcrError messages pass through as they are; any other error arrives as
// "OCR failed: " followed by its text.
class OcrWorker : public core::TextWorker {
    Q_OBJECT
public:
    OcrWorker(const QImage& image, const QString& mode, QObject* parent = nullptr);

protected:
    // The recognition this worker runs; a seam for tests.
    virtual QString read(const QImage& image, const QString& mode);

private:
    QImage image_;
    QString mode_;
};

}  // namespace sorvane::recognition
