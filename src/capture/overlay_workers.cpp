/*
 * Runs recognition, translation and note saving off the GUI thread. The workers keep copies of
 * their inputs and of the service table, so later changes to the overlay's config or services do
 * not reach a running job. Both scan workers send their reads through recognise(), which turns an
 * error into a failed() signal and an empty optional; what escapes it ends in report_unexpected().
 * Translation and saving name their expected error type to core's helpers instead.
 */
#include "capture/overlay_workers.h"

#include <algorithm>

#include "language/entry_choice.h"
#include "services/anki.h"
#include "services/translate.h"

namespace sorvane::capture {
namespace {

const QString kScanFailed = QStringLiteral("Scan failed: ");
const QString kTranslationFailed = QStringLiteral("Translation failed: ");

// Recognition with the failure texts both scan workers share: the engine's
// own text for its own error, a prefix otherwise. No value after `fail`.
template <class Scan, class Fail>
auto recognise(Scan&& scan, Fail&& fail) -> std::optional<decltype(scan())> {
    // A std::exception saying "bad size" reaches the user as "Scan failed: bad size", while an
    // OcrError's message goes out unchanged. Anything else thrown passes through to the caller.
    try {
        return scan();
    } catch (const recognition::OcrError& e) {
        fail(e.message());
    } catch (const std::exception& e) {
        fail(kScanFailed + QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

}  // namespace

// QPixmap belongs to the GUI thread, so convert there and hand the workers the QImage. A null
// pixmap gives a null image.
QImage qpixmap_to_image(const QPixmap& pixmap) {
    // Converting to RGB888 reads the source at its own stride and writes
    // rows padded to four bytes; the alpha goes.
    return pixmap.toImage().convertToFormat(QImage::Format_RGBA8888).convertToFormat(QImage::Format_RGB888);
}

ScanWorker::ScanWorker(const QImage& image, const QString& engine, const OverlayServices& services,
                       std::optional<QRect> keep, QObject* parent)
    : core::GuardedThread(parent), image_(image), engine_(engine), services_(services), keep_(keep) {}

void ScanWorker::work() {
    // Without keep_ the whole image is read in the Screen layout; with it, read_box picks the
    // image and layout for each engine call, and the callback adds only the engine.
    const auto lines = recognise(
        [this] {
            if (engine_ == recognition::MANGA) return services_.scan_lines_manga(image_);
            if (!keep_) return services_.scan_lines(image_, engine_, recognition::ScanLayout::Screen);
            return read_box(image_, *keep_, [this](const QImage& image, recognition::ScanLayout layout) {
                return services_.scan_lines(image, engine_, layout);
            });
        },
        [this](const QString& message) { emit failed(message); });
    // No value means failed() has already been sent. An empty list is still a value and goes on to
    // done() with no targets.
    if (!lines) return;
    // An error from here on is unexpected: the guard logs it and
    // report_unexpected still ends the scan with a failure.
    QList<ClickTarget> targets;
    for (qsizetype i = 0; i < lines->size(); ++i)
        for (const WordBox& word : line_word_targets(lines->at(i), services_.tokenize))
            targets.append(ClickTarget{word.rect, int(i), word.token});
    emit done(*lines, targets);
}

void ScanWorker::report_unexpected(const QString& message) { emit failed(kScanFailed + message); }

LineTranslateWorker::LineTranslateWorker(int line_index, const QString& text, const core::Config& cfg,
                                         const OverlayServices& services, QObject* parent)
    : core::GuardedThread(parent), line_index_(line_index), text_(text), cfg_(cfg), services_(services) {}

void LineTranslateWorker::work() {
    // Both outcomes carry line_index_, so the receiver can match results that arrive in a
    // different order from the one the workers were started in.
    core::run_job([this] { return services_.translate(text_, cfg_); }, core::failures_of<services::TranslateError>(),
                  [this](const QString& translation) { emit done(line_index_, translation); },
                  [this](const QString& message) { emit failed(line_index_, message); });
}

void LineTranslateWorker::report_unexpected(const QString& message) {
    emit failed(line_index_, kTranslationFailed + message);
}

services::TranslateWorker* new_text_translate_worker(const QString& text, const core::Config& cfg,
                                                     const OverlayServices& services) {
    // The worker's translate function takes two languages but the service takes none, so the
    // lambda drops them. It holds its own copy of the service function and does not depend on the
    // caller's table staying alive. The caller starts the worker and arranges its deletion.
    return new services::TranslateWorker(
        text, cfg, QStringLiteral("ja"), QStringLiteral("en"),
        [translate = services.translate](const QString& text, const core::Config& cfg, const QString&,
                                         const QString&) { return translate(text, cfg); },
        kTranslationFailed);
}

LiveScanWorker::LiveScanWorker(const QImage& image, const QPoint& click_local, const QString& engine,
                               const OverlayServices& services, std::optional<QRect> keep, QObject* parent)
    : core::GuardedThread(parent),
      image_(image),
      click_local_(click_local),
      engine_(engine),
      services_(services),
      keep_(keep) {}

void LiveScanWorker::work() {
    const auto best = recognise(
        [this] {
            // The missing engine has to be noticed in here, since recognise() passes on only a
            // message and the error's type is lost. Rethrowing lets it send failed() afterwards,
            // which keeps the two signals in order.
            try {
                return read_click(image_, keep_.value_or(image_.rect()), click_local_,
                                  [this](const QImage& image, recognition::ScanLayout layout) {
                                      return services_.scan_lines(image, engine_, layout);
                                  });
            } catch (const recognition::OcrEngineMissingError&) {
                emit engine_missing();
                throw;
            }
        },
        [this](const QString& message) { emit failed(message); });
    // A read that found no text still sends done(), with an empty string; only a failed read sends
    // nothing here.
    if (best) emit done(best->text, best->box);
}

void LiveScanWorker::report_unexpected(const QString& message) { emit failed(kScanFailed + message); }

RegionOcrWorker::RegionOcrWorker(const QImage& image, const QString& mode, const OverlayServices& services,
                                 QObject* parent)
    : recognition::OcrWorker(image, mode, parent), services_(services) {}

QString RegionOcrWorker::read(const QImage& image, const QString& mode) {
    try {
        return services_.read_region(image, mode);
    } catch (const recognition::OcrEngineMissingError&) {
        // The signal goes first, then the same exception continues to the base class, which
        // reports the failure. Returning a text here instead would make the read look successful.
        emit engine_missing();
        throw;
    }
}

// The job captures everything by value because it runs on the worker's thread, possibly after the
// constructor's reference arguments are gone.
AutoSaveWorker::AutoSaveWorker(const language::Token& token, const QString& meaning, const QString& pos,
                               const QString& sentence, const QString& sentence_translation, const core::Config& cfg,
                               const OverlayServices& services, QObject* parent)
    : core::TextWorker(
          [token, meaning, pos, sentence, sentence_translation, cfg, services] {
              services::AnkiNote note;
              note.word = token.dictionary_form;
              // The dictionary form's own reading, as every saved word
              // carries it (the surface's reading belongs to the inflected
              // form).
              const QString base = language::base_reading_of(token);
              // For a clicked 食べた the note's word is 食べる, so its reading should be たべる and not
              // たべた. The token's own reading is used only when no base reading is found. The
              // furigana below is built from this value, so it must be settled first.
              note.reading = base.isEmpty() ? token.reading : base;
              note.meaning = meaning;
              note.sentence = sentence;
              note.sentence_translation = sentence_translation;
              note.pos = pos;
              // An empty sentence leaves both derived fields empty without calling the language
              // services.
              note.sentence_reading = sentence.isEmpty() ? QString() : services.sentence_reading(sentence);
              note.word_furigana = language::word_furigana(note.word, note.reading);
              note.sentence_kana = sentence.isEmpty() ? QString() : services.sentence_kana(sentence);
              // An error thrown here skips the return, so the surface is handed back only once the
              // call has succeeded. The returned note id is not used.
              services.add_note(cfg, note);
              return token.surface;
          },
          // Any other error is unexpected: logged by the guard, then reported.
          core::failures_of<services::AnkiError>(), {}, parent) {}

}  // namespace sorvane::capture
