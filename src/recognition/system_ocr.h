#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>

#include "core/replaceable.h"

// The operating system's OCR engine behind one small interface: the whole
// image in, lines of positioned words out. Tesseract serves it on Linux; a
// Windows build would put Windows OCR behind the same interface.
namespace sorvane::recognition {

struct SystemOcrWord {
    QString text;
    QRectF bounding_rect;  // pixels of the image handed to the engine, origin top-left
    // How sure the engine is of the word, 0 to 100; 100 where it does not say.
    double confidence = 100;
};

struct SystemOcrLine {
    QList<SystemOcrWord> words;  // in the engine's order
};

struct SystemOcrResult {
    QList<SystemOcrLine> lines;  // in the engine's order
};

// Where the engine looks for text in an image.
enum class SystemOcrLayout {
    Page,           // blocks and lines anywhere, horizontal or vertical
    Block,          // one block of horizontal lines
    VerticalBlock,  // one block of vertical lines, read right to left
    Line,           // one horizontal line
};

// What the caller saw of the image before handing it over.
struct SystemOcrHints {
    SystemOcrLayout layout = SystemOcrLayout::Page;
    bool light_text = false;     // the text is lighter than its ground
    bool uneven_ground = false;  // a gradient or a picture lies behind the text
    bool plain_page = false;     // text on one even ground all over, like a page
};

class SystemOcrEngine {
public:
    virtual ~SystemOcrEngine() = default;

    // Display name used in failure messages, e.g. "Tesseract OCR".
    virtual QString name() const = 0;
    // One sentence on what to install when recognition fails because the
    // language data is missing.
    virtual QString language_data_hint() const = 0;

    // Recognises the whole image in the language `lang` (a tag such as "ja"),
    // looking for text as `hints.layout` says.
    // Taken by value so that an engine which copies the pixels can let go of
    // a moved-in image before recognising: an enlarged 4K capture is large.
    // Safe to call from several threads at once. Throws on failure.
    virtual SystemOcrResult recognize(QImage image, const QString& lang, const SystemOcrHints& hints = {}) = 0;

    // The engine reads an 8-bit grey image as well as a colour one, so a
    // caller that enlarges an image first may do it in grey.
    virtual bool reads_grey() const { return false; }
    // Gets one engine for `lang` ready ahead of the first recognition.
    // Throws when it cannot.
    virtual void preload(const QString& lang) { (void)lang; }
    // Lets go of loaded engines that have been idle at least this long;
    // true when it let any go.
    virtual bool release_idle(double idle_after_seconds) {
        (void)idle_after_seconds;
        return false;
    }
};

using SystemOcrFactory = std::function<std::shared_ptr<SystemOcrEngine>()>;

// The engine of this platform; throws when the platform has none.
std::shared_ptr<SystemOcrEngine> make_platform_system_ocr();

// What makes the engine: the platform's, unless a test replaced it
// (replacing drops the engine bound so far).
core::Replaceable<SystemOcrFactory>& system_ocr_engines();

// The engine in use, bound on first call. A failed binding throws and is
// tried again at the next call; a successful one lasts for the process.
std::shared_ptr<SystemOcrEngine> bind_system_ocr();

// The engine bound so far, or null: binds nothing.
std::shared_ptr<SystemOcrEngine> bound_system_ocr();

}  // namespace sorvane::recognition
