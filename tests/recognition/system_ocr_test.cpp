// The Tesseract backend on real rendered Japanese text.
#include "recognition/system_ocr.h"

#include <gtest/gtest.h>

#include "support/test_helpers.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QTemporaryDir>

#include "recognition/ocr.h"

using namespace sorvane::recognition;

namespace {

const QString kSentence = QStringLiteral("日本語のテキスト");

QFont cjk_font(int pixel_size) {
    static const int font_id =
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"));
    EXPECT_GE(font_id, 0) << "fonts-noto-cjk is missing";
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(pixel_size);
    return font;
}

struct Rendered {
    QImage image;
    QRect text_area;
    QList<QRect> cells;  // where each character was drawn
};

// Text in a Debian CJK font the way a screen shows it: dark on a light
// background, or light on a dark panel; vertical text runs top to bottom,
// one character per cell.
Rendered render(const QString& text, int pixel_size, QSize canvas, QPoint origin, bool vertical = false,
                bool light_on_dark = false) {
    const QFont font = cjk_font(pixel_size);
    const QFontMetrics metrics(font);
    Rendered r;
    r.image = QImage(canvas, QImage::Format_RGB888);
    r.image.fill(QColor(245, 245, 240));
    QPainter painter(&r.image);
    if (light_on_dark)  // a dark dialogue panel on a light scene
        painter.fillRect(
            QRect(origin, QSize(metrics.horizontalAdvance(text), metrics.height())).adjusted(-10, -8, 10, 8),
            QColor(30, 30, 50));
    painter.setFont(font);
    painter.setPen(light_on_dark ? QColor(250, 250, 250) : QColor(20, 20, 20));
    if (vertical) {
        const int pitch = pixel_size + 4;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QRect cell(origin.x(), origin.y() + int(i) * pitch, pixel_size, pitch);
            painter.drawText(cell, Qt::AlignCenter, text.mid(i, 1));
            r.cells.append(cell);
        }
    } else {
        painter.drawText(origin + QPoint(0, metrics.ascent()), text);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const int x0 = metrics.horizontalAdvance(text.left(i)), x1 = metrics.horizontalAdvance(text.left(i + 1));
            r.cells.append(QRect(origin.x() + x0, origin.y(), x1 - x0, metrics.height()));
        }
    }
    painter.end();
    for (const QRect& cell : r.cells) r.text_area |= cell;
    return r;
}

}  // namespace

// Each unit must sit on its own characters: the overlay maps words onto these
// boxes, so a box a glyph away points the user at the neighbouring word.
TEST(TesseractOcr, ScanFindsRenderedJapaneseWithBoxesOnTheirCharacters) {
    struct Case {
        const char* name;
        Rendered r;
    };
    const Case cases[] = {
        {"horizontal", render(kSentence, 24, QSize(320, 80), QPoint(30, 20))},
        {"vertical", render(kSentence, 24, QSize(90, 300), QPoint(30, 15), true)},
        {"light on dark", render(kSentence, 22, QSize(400, 120), QPoint(60, 40), false, true)},
    };
    for (const auto& [name, r] : cases) {
        SCOPED_TRACE(name);
        const QList<OcrLine> lines = scan_lines(r.image);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0].text, kSentence);
        ASSERT_FALSE(lines[0].units.isEmpty());
        const QRect allowed = r.text_area.adjusted(-3, -3, 3, 3);
        qsizetype first = 0;
        for (const OcrUnit& unit : lines[0].units) {
            SCOPED_TRACE(unit.text.toStdString());
            EXPECT_FALSE(unit.rect.isEmpty());
            EXPECT_TRUE(allowed.contains(unit.rect));
            ASSERT_LE(first + unit.text.size(), r.cells.size());
            const QRect own = (r.cells[first] | r.cells[first + unit.text.size() - 1]).adjusted(-2, -2, 2, 2);
            EXPECT_TRUE(own.contains(unit.rect.center()));
            first += unit.text.size();
        }
    }
}

// Horizontal text is read with the horizontal model alone; a page that also
// holds a vertical column is read with both, so neither is lost.
TEST(TesseractOcr, APageWithLinesBothWaysReadsEachWithItsModel) {
    const QString column = QStringLiteral("縦書きの文章");
    QImage page(420, 320, QImage::Format_RGB888);
    page.fill(QColor(245, 245, 240));
    QPainter painter(&page);
    const QFont font = cjk_font(24);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    painter.drawText(QPoint(30, 20 + QFontMetrics(font).ascent()), kSentence);
    for (qsizetype i = 0; i < column.size(); ++i)
        painter.drawText(QRect(340, 70 + int(i) * 28, 24, 28), Qt::AlignCenter, column.mid(i, 1));
    painter.end();

    QStringList read;
    for (const OcrLine& line : scan_lines(page)) read.append(line.text);
    read.sort();
    QStringList expected{kSentence, column};
    expected.sort();
    EXPECT_EQ(read, expected);
}

// A page of many lines is read on several engines at once; the lines still
// come out in the page's order, each with its boxes on its own line.
TEST(TesseractOcr, APageOfManyLinesReadsInOrderWithBoxesOnTheirLines) {
    const QStringList sentences{
        QStringLiteral("日本語のテキスト"), QStringLiteral("今日は天気がいい"), QStringLiteral("駅まで歩きます"),
        QStringLiteral("本を読みました"),   QStringLiteral("明日は雨です"),     QStringLiteral("東京に住んでいる"),
        QStringLiteral("友達と話した"),     QStringLiteral("電車が遅れた"),
    };
    QImage page(480, 420, QImage::Format_RGB888);
    page.fill(QColor(245, 245, 240));
    QPainter painter(&page);
    const QFont font = cjk_font(24);
    const QFontMetrics metrics(font);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    QList<QRect> drawn;
    for (qsizetype i = 0; i < sentences.size(); ++i) {
        const QPoint origin(40 + int(i % 3) * 20, 20 + int(i) * 48);
        painter.drawText(origin + QPoint(0, metrics.ascent()), sentences[i]);
        drawn.append(QRect(origin, QSize(metrics.horizontalAdvance(sentences[i]), metrics.height())));
    }
    painter.end();

    const QList<OcrLine> lines = scan_lines(page);
    ASSERT_EQ(lines.size(), sentences.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines[i].text, sentences[i]);
        for (const OcrUnit& unit : lines[i].units) EXPECT_TRUE(drawn[i].adjusted(-3, -3, 3, 3).contains(unit.rect));
    }
}

// A column of vertical type with its punctuation as it is set (、。 in the
// top right of their cell, brackets turned a quarter) reads in order,
// punctuation included, on a screen and as a box the user marked.
TEST(TesseractOcr, AVerticalColumnWithPunctuationReadsInOrder) {
    const QString column = QStringLiteral("「雨が降ると、道が混む。」");
    const int px = 28;
    QImage page(110, 24 + int(column.size()) * (px + 2) + 24, QImage::Format_RGB888);
    page.fill(QColor(248, 246, 238));
    QPainter painter(&page);
    const QFont font = cjk_font(px);
    const QFontMetrics m(font);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    for (qsizetype i = 0; i < column.size(); ++i) {
        const QString ch = column.mid(i, 1);
        painter.save();
        painter.translate(QPointF(55, 24 + (double(i) + 0.5) * (px + 2)));
        if (ch == u"「" || ch == u"」")
            painter.rotate(90);
        else if (ch == u"、" || ch == u"。")
            painter.translate(px * 0.55, -px * 0.55);
        painter.drawText(QPointF(-m.horizontalAdvance(ch) / 2.0, (m.ascent() - m.descent()) / 2.0), ch);
        painter.restore();
    }
    painter.end();
    for (const ScanLayout layout : {ScanLayout::Screen, ScanLayout::Box}) {
        SCOPED_TRACE(int(layout));
        QString read;
        for (const OcrLine& line : scan_lines(page, REGULAR, QStringLiteral("ja"), layout)) read += line.text;
        // Vertical presentation forms count as the marks they stand for.
        EXPECT_EQ(read.normalized(QString::NormalizationForm_KC).toStdString(), column.toStdString());
    }
}

TEST(TesseractOcr, PlainRecognitionAndNoText) {
    const Rendered r = render(kSentence, 40, QSize(420, 90), QPoint(20, 15));
    EXPECT_EQ(recognize(r.image, QStringLiteral("regular")), kSentence);
    // Let go when idle, loaded again by the next scan.
    const auto engine = bound_system_ocr();
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->release_idle(0));
    EXPECT_FALSE(engine->release_idle(0));  // nothing left to let go
    EXPECT_EQ(recognize(r.image, QStringLiteral("regular")), kSentence);

    QImage empty(200, 60, QImage::Format_RGB888);
    empty.fill(Qt::white);
    EXPECT_EQ(recognize(empty, QStringLiteral("regular")), QString());
    EXPECT_TRUE(scan_lines(empty).isEmpty());
}

TEST(TesseractOcr, MissingLanguageDataNamesThePackages) {
    QTemporaryDir nowhere;
    const sorvane::testing::ScopedEnv tessdata("TESSDATA_PREFIX", QFile::encodeName(nowhere.path()));
    system_ocr_engines().replace(make_platform_system_ocr);  // a fresh engine, with no data loaded yet
    const Rendered r = render(kSentence, 24, QSize(320, 80), QPoint(30, 20));
    try {
        recognize_regular(r.image);
        FAIL() << "no error";
    } catch (const OcrError& e) {
        const QString message = e.message();
        EXPECT_TRUE(message.startsWith(QStringLiteral("Tesseract OCR failed ("))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("\"tesseract-ocr-jpn\""))) << message.toStdString();
    }
}
