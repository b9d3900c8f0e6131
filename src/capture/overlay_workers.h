#pragma once

#include <QImage>
#include <QPixmap>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>

#include "capture/overlay_services.h"
#include "capture/scan_crops.h"
#include "capture/word_targets.h"
#include "core/config.h"
#include "core/guarded_thread.h"
#include "core/job_worker.h"
#include "language/tokenizer.h"
#include "recognition/ocr.h"
#include "services/translate_worker.h"

// The capture overlay's worker threads. Each is made without a parent,
// started once, and reports only through its two signals, which reach the
// overlay queued on the GUI thread. None can be cancelled: one that is no
// longer wanted is waited for briefly and otherwise parked.
namespace sorvane::capture {

// The pixmap's pixels as an RGB image, the OCR front end's type; any alpha
// is dropped.
QImage qpixmap_to_image(const QPixmap& pixmap);

// A whole scan: the lines of an image and the clickable words on them.
class ScanWorker : public core::GuardedThread {
    Q_OBJECT
public:
    // With `keep`, the image holds a dialogue box there (with room around
    // it): it is read as one box, and the lines come cut to the box, their
    // boxes relative to its top-left.
    ScanWorker(const QImage& image, const QString& engine, const OverlayServices& services,
               std::optional<QRect> keep = std::nullopt, QObject* parent = nullptr);

signals:
    void done(const QList<recognition::OcrLine>& lines, const QList<ClickTarget>& targets);
    void failed(const QString& message);

protected:
    void work() override;
    void report_unexpected(const QString& message) override;

private:
    QImage image_;
    QString engine_;
    OverlayServices services_;
    std::optional<QRect> keep_;
};

// Translation of one recognised line, keyed by its index.
class LineTranslateWorker : public core::GuardedThread {
    Q_OBJECT
public:
    LineTranslateWorker(int line_index, const QString& text, const core::Config& cfg, const OverlayServices& services,
                        QObject* parent = nullptr);

signals:
    void done(int line_index, const QString& translation);
    void failed(int line_index, const QString& message);

protected:
    void work() override;
    void report_unexpected(const QString& message) override;

private:
    int line_index_;
    QString text_;
    core::Config cfg_;
    OverlayServices services_;
};

// The one translate worker on the overlay's translate service, for a text
// the caller keys itself; an error that is not the engine's own reads
// "Translation failed: " and its text.
services::TranslateWorker* new_text_translate_worker(const QString& text, const core::Config& cfg,
                                                     const OverlayServices& services);

// The one line nearest a click in a small grab around it. With `keep`, the
// grab has room around the click's box, which lies there: the line is read
// with the glyphs the box's edges run through, and cut to the box.
class LiveScanWorker : public core::GuardedThread {
    Q_OBJECT
public:
    LiveScanWorker(const QImage& image, const QPoint& click_local, const QString& engine,
                   const OverlayServices& services, std::optional<QRect> keep = std::nullopt,
                   QObject* parent = nullptr);

signals:
    // The line's text ("" when none) and its box in image pixels.
    void done(const QString& text, const std::optional<QRect>& box);
    // Sent just before failed() when the engine isn't installed or isn't
    // part of this build: that failure names the engine.
    void engine_missing();
    void failed(const QString& message);

protected:
    void work() override;
    void report_unexpected(const QString& message) override;

private:
    QImage image_;
    QPoint click_local_;
    QString engine_;
    OverlayServices services_;
    std::optional<QRect> keep_;
};

// The text of a region picked by a drag, through the overlay's services.
class RegionOcrWorker : public recognition::OcrWorker {
    Q_OBJECT
public:
    RegionOcrWorker(const QImage& image, const QString& mode, const OverlayServices& services,
                    QObject* parent = nullptr);

signals:
    // Sent just before failed() when the engine isn't installed or isn't
    // part of this build: that failure names the engine.
    void engine_missing();

protected:
    QString read(const QImage& image, const QString& mode) override;

private:
    OverlayServices services_;
};

// One Anki note for a clicked word; the meaning is resolved beforehand on
// the GUI thread. done() carries the word's surface.
class AutoSaveWorker : public core::TextWorker {
    Q_OBJECT
public:
    AutoSaveWorker(const language::Token& token, const QString& meaning, const QString& pos, const QString& sentence,
                   const QString& sentence_translation, const core::Config& cfg, const OverlayServices& services,
                   QObject* parent = nullptr);
};

}  // namespace sorvane::capture
