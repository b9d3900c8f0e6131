#pragma once

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

#include "capture/word_targets.h"
#include "language/dictionary.h"
#include "language/sentences.h"
#include "recognition/ocr.h"
#include "services/anki.h"

class QScreen;

namespace sorvane::core {
struct Config;
}

// Everything the capture overlay and its workers read or start outside
// themselves. `installed()` wires the real screen, engines and services;
// tests replace single members with fakes. The window layer (topmost,
// click-through, cursor, window list) is faked through
// platform::set_backend instead. Members called by workers must be safe to
// call from any thread.
namespace sorvane::capture {

struct OverlayServices {
    // The screen's pixels under a rectangle in global logical coordinates.
    using Grab = std::function<QPixmap(QScreen* screen, const QRect& global_rect)>;
    using ScanLines = std::function<QList<recognition::OcrLine>(const QImage& image, const QString& engine,
                                                                recognition::ScanLayout layout)>;
    using ScanPage = std::function<QList<recognition::OcrLine>(const QImage& page)>;
    using Translate = std::function<QString(const QString& text, const core::Config& cfg)>;
    using AddNote = std::function<qint64(const core::Config& cfg, const services::AnkiNote& note)>;
    using Lookup = std::function<QList<language::DictEntry>(const QString& word)>;
    using Example = std::function<std::optional<language::ExampleSentence>(const QString& dictionary_form)>;
    using Reading = std::function<QString(const QString& text)>;
    // The text of one picked region, read with the engine (OcrWorker's modes).
    using ReadRegion = std::function<QString(const QImage& image, const QString& mode)>;
    // Runs the window picker: the chosen executable ("" for the whole
    // screen), or no value when the user cancelled.
    using PickWindow = std::function<std::optional<QString>(const QString& preselect_exe)>;

    Grab grab;
    ScanLines scan_lines;
    ScanPage scan_lines_manga;
    std::function<bool()> manga_detector_installed;
    Tokenize tokenize;
    Translate translate;
    AddNote add_note;
    Lookup lookup;
    Example example_sentence;
    Reading sentence_reading;
    Reading sentence_kana;
    PickWindow pick_window;
    // Ends a running pick_window as cancelled; nothing when none runs.
    std::function<void()> close_picker;
    ReadRegion read_region;
    // Seconds of a monotonic clock.
    std::function<double()> clock;
    // Called just before the overlay takes its own drawing off `global_rect`
    // for a grab; the wait it returns ends once the screen there has changed
    // (a compositing manager redraws after us, later still under load), or
    // after a bound. Null: only a short fixed pause.
    using AwaitRedraw = std::function<std::function<void()>(QScreen* screen, const QRect& global_rect)>;
    AwaitRedraw await_redraw;

    static const OverlayServices& installed();
};

}  // namespace sorvane::capture
