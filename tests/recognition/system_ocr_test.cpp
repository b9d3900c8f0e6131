// The Tesseract backend on real rendered Japanese text.
#include "recognition/ocr.h"
#include "recognition/system_ocr.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace sorvane::recognition;

namespace {

const QString kSentence = QStringLiteral("日本語のテキスト");

struct Rendered {
    QImage image;
    QRect text_area;
};

// Dark text in a Debian CJK font on a light background, the way a screen shows it.
Rendered render(const QString& text, int pixel_size, QSize canvas, QPoint origin) {
    static const int font_id =
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"));
    EXPECT_GE(font_id, 0) << "fonts-noto-cjk is missing";
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(pixel_size);

    Rendered r;
    r.image = QImage(canvas, QImage::Format_RGB888);
    r.image.fill(QColor(245, 245, 240));
    QPainter painter(&r.image);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    const QFontMetrics metrics(font);
    painter.drawText(origin + QPoint(0, metrics.ascent()), text);
    painter.end();
    r.text_area = QRect(origin, QSize(metrics.horizontalAdvance(text), metrics.height()));
    return r;
}

}  // namespace

TEST(TesseractOcr, ScanFindsRenderedJapaneseWithBoxesInside) {
    const Rendered r = render(kSentence, 24, QSize(320, 80), QPoint(30, 20));
    const QList<OcrLine> lines = scan_lines(r.image);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].text, kSentence);
    ASSERT_FALSE(lines[0].units.isEmpty());
    const QRect allowed = r.text_area.adjusted(-3, -3, 3, 3);
    for (const OcrUnit& unit : lines[0].units) {
        EXPECT_FALSE(unit.rect.isEmpty()) << unit.text.toStdString();
        EXPECT_TRUE(allowed.contains(unit.rect)) << unit.text.toStdString();
    }
}

TEST(TesseractOcr, PlainRecognitionAndNoText) {
    const Rendered r = render(kSentence, 40, QSize(420, 90), QPoint(20, 15));
    EXPECT_EQ(recognize(r.image, QStringLiteral("regular")), kSentence);

    QImage empty(200, 60, QImage::Format_RGB888);
    empty.fill(Qt::white);
    EXPECT_EQ(recognize(empty, QStringLiteral("regular")), QString());
    EXPECT_TRUE(scan_lines(empty).isEmpty());
}

TEST(TesseractOcr, MissingLanguageDataNamesThePackages) {
    QTemporaryDir nowhere;
    qputenv("TESSDATA_PREFIX", QFile::encodeName(nowhere.path()));
    const Rendered r = render(kSentence, 24, QSize(320, 80), QPoint(30, 20));
    try {
        recognize_regular(r.image);
        FAIL() << "no error";
    } catch (const OcrError& e) {
        const QString message = e.message();
        EXPECT_TRUE(message.startsWith(QStringLiteral("Tesseract OCR failed ("))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("\"tesseract-ocr-jpn\""))) << message.toStdString();
    }
    qunsetenv("TESSDATA_PREFIX");
}
