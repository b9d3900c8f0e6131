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
    try {
        return scan();
    } catch (const recognition::OcrError& e) {
        fail(e.message());
    } catch (const std::exception& e) {
        fail(kScanFailed + QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

template <class Translate, class Fail>
std::optional<QString> translated(Translate&& translate, Fail&& fail) {
    try {
        return translate();
    } catch (const services::TranslateError& e) {
        fail(e.message());
    } catch (const std::exception& e) {
        fail(kTranslationFailed + QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

}  // namespace

QImage qpixmap_to_image(const QPixmap& pixmap) {
    // Converting to RGB888 reads the source at its own stride and writes
    // rows padded to four bytes; the alpha goes.
    return pixmap.toImage().convertToFormat(QImage::Format_RGBA8888).convertToFormat(QImage::Format_RGB888);
}

ScanWorker::ScanWorker(const QImage& image, const QString& engine, const OverlayServices& services,
                       std::optional<QRect> keep, QObject* parent)
    : core::GuardedThread(parent), image_(image), engine_(engine), services_(services), keep_(keep) {}

void ScanWorker::work() {
    const auto lines = recognise(
        [this] {
            if (engine_ == recognition::MANGA) return services_.scan_lines_manga(image_);
            if (!keep_) return services_.scan_lines(image_, engine_, recognition::ScanLayout::Screen);
            return read_box(image_, *keep_, [this](const QImage& image, recognition::ScanLayout layout) {
                return services_.scan_lines(image, engine_, layout);
            });
        },
        [this](const QString& message) { emit failed(message); });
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
    const auto result = translated([this] { return services_.translate(text_, cfg_); },
                                   [this](const QString& message) { emit failed(line_index_, message); });
    if (result) emit done(line_index_, *result);
}

void LineTranslateWorker::report_unexpected(const QString& message) {
    emit failed(line_index_, kTranslationFailed + message);
}

TextTranslateWorker::TextTranslateWorker(const QString& text, const core::Config& cfg, const OverlayServices& services,
                                         QObject* parent)
    : core::GuardedThread(parent), text_(text), cfg_(cfg), services_(services) {}

void TextTranslateWorker::work() {
    const auto result = translated([this] { return services_.translate(text_, cfg_); },
                                   [this](const QString& message) { emit failed(message); });
    if (result) emit done(*result);
}

void TextTranslateWorker::report_unexpected(const QString& message) { emit failed(kTranslationFailed + message); }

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
        emit engine_missing();
        throw;
    }
}

AutoSaveWorker::AutoSaveWorker(const language::Token& token, const QString& meaning, const QString& pos,
                               const QString& sentence, const QString& sentence_translation, const core::Config& cfg,
                               const OverlayServices& services, QObject* parent)
    : core::GuardedThread(parent),
      token_(token),
      meaning_(meaning),
      pos_(pos),
      sentence_(sentence),
      sentence_translation_(sentence_translation),
      cfg_(cfg),
      services_(services) {}

void AutoSaveWorker::work() {
    services::AnkiNote note;
    note.word = token_.dictionary_form;
    // The dictionary form's own reading, as every saved word carries it (the
    // surface's reading belongs to the inflected form).
    const QString base = language::base_reading_of(token_);
    note.reading = base.isEmpty() ? token_.reading : base;
    note.meaning = meaning_;
    note.sentence = sentence_;
    note.sentence_translation = sentence_translation_;
    note.pos = pos_;
    try {
        note.sentence_reading = sentence_.isEmpty() ? QString() : services_.sentence_reading(sentence_);
        note.word_furigana = language::word_furigana(note.word, note.reading);
        note.sentence_kana = sentence_.isEmpty() ? QString() : services_.sentence_kana(sentence_);
        services_.add_note(cfg_, note);
    } catch (const services::AnkiError& e) {
        emit failed(e.message());
        return;
    }
    // Any other error is unexpected: logged by the guard, then reported.
    emit done(token_.surface);
}

void AutoSaveWorker::report_unexpected(const QString& message) { emit failed(message); }

}  // namespace sorvane::capture
