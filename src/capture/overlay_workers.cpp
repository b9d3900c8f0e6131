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
std::optional<QList<recognition::OcrLine>> recognise(Scan&& scan, Fail&& fail) {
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

NearestLine nearest_line(const QList<recognition::OcrLine>& lines, const QPoint& click) {
    NearestLine best;
    std::optional<std::pair<qint64, qint64>> best_score;
    for (const recognition::OcrLine& line : lines) {
        if (line.units.isEmpty()) continue;
        QRect box;
        for (const recognition::OcrUnit& unit : line.units) box = box.isNull() ? unit.rect : box.united(unit.rect);
        const qint64 dx = std::max({qint64(box.left()) - click.x(), qint64(0), qint64(click.x()) - box.right()});
        const qint64 dy = std::max({qint64(box.top()) - click.y(), qint64(0), qint64(click.y()) - box.bottom()});
        const std::pair<qint64, qint64> score{dx * dx + dy * dy, -qint64(box.width()) * box.height()};
        if (!best_score || score < *best_score) {
            best_score = score;
            best = {line.text, box};
        }
    }
    return best;
}

ScanWorker::ScanWorker(const QImage& image, const QString& engine, const OverlayServices& services, QObject* parent)
    : core::GuardedThread(parent), image_(image), engine_(engine), services_(services) {}

void ScanWorker::work() {
    const auto lines = recognise(
        [this] {
            return engine_ == recognition::MANGA ? services_.scan_lines_manga(image_)
                                                 : services_.scan_lines(image_, engine_);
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
                               const OverlayServices& services, QObject* parent)
    : core::GuardedThread(parent), image_(image), click_local_(click_local), engine_(engine), services_(services) {}

void LiveScanWorker::work() {
    const auto lines = recognise(
        [this] {
            try {
                return services_.scan_lines(image_, engine_);
            } catch (const recognition::OcrEngineMissingError&) {
                emit engine_missing();
                throw;
            }
        },
        [this](const QString& message) { emit failed(message); });
    if (!lines) return;
    const NearestLine best = nearest_line(*lines, click_local_);
    emit done(best.text, best.box);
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
