// Linux backend of the system OCR engine: Tesseract 5 through libtesseract.
#include "recognition/system_ocr.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QByteArray>
#include <omp.h>
#include <QtGlobal>

#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace sorvane::recognition {

namespace {

// Tesseract names the language data by file; Japanese comes as a horizontal
// and a vertical model, and screen text may be either.
std::string tesseract_languages(const QString& lang) {
    const QString tag = lang.trimmed();
    if (tag.compare(QLatin1String("ja"), Qt::CaseInsensitive) == 0 ||
        tag.startsWith(QLatin1String("ja-"), Qt::CaseInsensitive) ||
        tag.startsWith(QLatin1String("ja_"), Qt::CaseInsensitive))
        return "jpn+jpn_vert";
    return tag.toStdString();
}

// A TessBaseAPI may only be used by one thread at a time and takes a while to
// load its models, so idle engines are kept per language and lent out.
class TesseractOcrEngine final : public SystemOcrEngine {
public:
    QString name() const override { return QStringLiteral("Tesseract OCR"); }

    QString language_data_hint() const override {
        return QStringLiteral(
            "The Japanese OCR data may be missing. Install the Debian packages \"tesseract-ocr-jpn\" and "
            "\"tesseract-ocr-jpn-vert\".");
    }

    SystemOcrResult recognize(const QImage& image, const QString& lang) override {
        SystemOcrResult result;
        if (image.isNull() || image.width() == 0 || image.height() == 0) return result;
        // libtesseract parallelises with OpenMP. On a busy machine (or with
        // several recognitions at once) its fixed-size spinning teams cost
        // several times what they save; let the runtime shrink them to the
        // free cores. The setting belongs to the calling thread only.
        omp_set_dynamic(1);
        const std::string languages = tesseract_languages(lang);
        Lease lease(*this, languages);

        tesseract::TessBaseAPI& api = lease.api();
        const QImage pixels = image.format() == QImage::Format_Grayscale8
                                  ? image
                                  : image.convertToFormat(QImage::Format_RGB888);
        const int bytes_per_pixel = pixels.format() == QImage::Format_Grayscale8 ? 1 : 3;
        api.SetImage(pixels.constBits(), pixels.width(), pixels.height(), bytes_per_pixel,
                     int(pixels.bytesPerLine()));
        // Screen captures carry no resolution; this keeps Tesseract from guessing.
        api.SetSourceResolution(kSourceDpi);
        if (api.Recognize(nullptr) != 0) throw std::runtime_error("Tesseract could not recognise the image");

        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (!it || it->Empty(tesseract::RIL_WORD)) return result;
        SystemOcrLine line;
        do {
            if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) && !line.words.isEmpty())
                result.lines.append(std::exchange(line, {}));
            std::unique_ptr<char[]> utf8(it->GetUTF8Text(tesseract::RIL_WORD));
            const QString text = utf8 ? QString::fromUtf8(utf8.get()) : QString();
            int left = 0, top = 0, right = 0, bottom = 0;
            // Tesseract reports ink it could not read (rules, edges, shading)
            // as words of blanks; those are not text.
            if (text.trimmed().isEmpty() || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
                continue;
            line.words.append(SystemOcrWord{text, QRectF(left, top, right - left, bottom - top)});
        } while (it->Next(tesseract::RIL_WORD));
        if (!line.words.isEmpty()) result.lines.append(std::move(line));
        return result;
    }

private:
    static constexpr int kSourceDpi = 300;
    static constexpr size_t kMaxIdlePerLanguage = 4;

    class Lease {
    public:
        Lease(TesseractOcrEngine& owner, std::string languages)
            : owner_(owner), languages_(std::move(languages)), api_(owner.take(languages_)) {}
        ~Lease() {
            api_->Clear();
            owner_.give_back(languages_, std::move(api_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        tesseract::TessBaseAPI& api() { return *api_; }

    private:
        TesseractOcrEngine& owner_;
        std::string languages_;
        std::unique_ptr<tesseract::TessBaseAPI> api_;
    };

    std::unique_ptr<tesseract::TessBaseAPI> take(const std::string& languages) {
        {
            std::lock_guard lock(mutex_);
            auto& idle = idle_[languages];
            if (!idle.empty()) {
                auto api = std::move(idle.back());
                idle.pop_back();
                return api;
            }
        }
        // Loading runs outside the lock so other threads can lend idle engines.
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        std::vector<std::string> names{"debug_file"};
        std::vector<std::string> values{"/dev/null"};
        if (languages.empty() ||
            api->Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
            std::string message = "could not load the language data \"" + languages + "\"";
            const QByteArray prefix = qgetenv("TESSDATA_PREFIX");
            if (!prefix.isEmpty()) message += " from " + prefix.toStdString();
            throw std::runtime_error(message);
        }
        api->SetPageSegMode(tesseract::PSM_AUTO);
        return api;
    }

    void give_back(const std::string& languages, std::unique_ptr<tesseract::TessBaseAPI> api) {
        std::lock_guard lock(mutex_);
        auto& idle = idle_[languages];
        if (idle.size() < kMaxIdlePerLanguage) idle.push_back(std::move(api));
    }

    std::mutex mutex_;
    std::map<std::string, std::vector<std::unique_ptr<tesseract::TessBaseAPI>>> idle_;
};

}  // namespace

std::shared_ptr<SystemOcrEngine> make_platform_system_ocr() { return std::make_shared<TesseractOcrEngine>(); }

}  // namespace sorvane::recognition
