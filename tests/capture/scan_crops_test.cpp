// What the overlay grabs around a dialogue box or a click, and what it reads
// there: cutting rules on scripted lines, then the real Tesseract on
// rendered screens.
#include "capture/scan_crops.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <random>

#include "support/qt_printers.h"

using sorvane::capture::plan_box_grab;
using sorvane::capture::plan_click_grab;
using sorvane::capture::read_box;
using sorvane::capture::read_click;
using sorvane::recognition::OcrLine;
using sorvane::recognition::OcrUnit;
using sorvane::recognition::ScanLayout;

namespace {

QStringList texts(const QList<OcrLine>& lines) {
    QStringList out;
    for (const OcrLine& l : lines) out.append(l.text);
    return out;
}

}  // namespace

TEST(ScanCrops, GrabsHaveRoomAroundTheBoxWithinTheOverlay) {
    const QRect overlay(0, 0, 1000, 600);
    // A click box: a line's height across, half that up and down.
    EXPECT_EQ(plan_click_grab(QRect(300, 200, 340, 64), overlay).grab, QRect(236, 168, 468, 128));
    EXPECT_EQ(plan_click_grab(QRect(300, 200, 340, 64), overlay).keep, QRect(64, 32, 340, 64));
    // Clipped at the overlay's edge: the box keeps its place in the grab.
    EXPECT_EQ(plan_click_grab(QRect(0, 0, 170, 32), overlay).grab, QRect(0, 0, 202, 48));
    EXPECT_EQ(plan_click_grab(QRect(0, 0, 170, 32), overlay).keep, QRect(0, 0, 170, 32));
    // A dialogue box: a third of its height, 16 to 48 px.
    EXPECT_EQ(plan_box_grab(QRect(100, 200, 300, 30), overlay).keep.topLeft(), QPoint(16, 16));
    EXPECT_EQ(plan_box_grab(QRect(100, 200, 300, 90), overlay).keep.topLeft(), QPoint(30, 30));
    EXPECT_EQ(plan_box_grab(QRect(100, 200, 600, 300), overlay).keep.topLeft(), QPoint(48, 48));
}

// A glyph the box's edge runs through is read whole when the box holds a
// quarter of it or more, and left out when it holds a sliver; lines outside
// the box go.
TEST(ScanCrops, LinesAreCutToTheGlyphsTheBoxHolds) {
    const QRect keep(100, 50, 200, 60);
    // Four 20-px glyphs from x = 90: the box's left edge holds half of the first.
    const OcrLine cut_left{"一二三四", {{"一二", QRect(90, 60, 40, 20)}, {"三四", QRect(130, 60, 40, 20)}}};
    // From x = 295 the box holds a quarter of the first glyph; from 297 a sliver.
    const OcrLine cut_right{"五六", {{"五六", QRect(295, 80, 40, 20)}}};
    const OcrLine sliver{"七八", {{"七八", QRect(297, 80, 40, 20)}}};
    const OcrLine above{"上", {{"上", QRect(150, 10, 20, 20)}}};
    // A name tag above the box: its last word's box took in the edge of the
    // tag's plate and reaches 8 px into the box, but runs across with its
    // line, so its glyphs are a sliver of the box.
    const OcrLine tag{"田中さん", {{"田中", QRect(150, 20, 40, 20)}, {"さん", QRect(190, 20, 30, 38)}}};
    const auto scan = [&](const QImage&, ScanLayout layout) {
        EXPECT_EQ(layout, ScanLayout::Box);
        return QList<OcrLine>{above, tag, cut_left, cut_right, sliver};
    };
    const QList<OcrLine> lines = read_box(QImage(400, 200, QImage::Format_RGB888), keep, scan);
    const QList<OcrLine> want = {
        {"一二三四", {{"一二", QRect(-10, 10, 40, 20)}, {"三四", QRect(30, 10, 40, 20)}}},
        {"五", {{"五", QRect(195, 30, 20, 20)}}},
    };
    EXPECT_EQ(lines, want);

    // A click keeps the nearest line, in grab pixels.
    const auto strip = [&](const QImage&, ScanLayout layout) {
        EXPECT_EQ(layout, ScanLayout::Strip);
        return QList<OcrLine>{cut_left, cut_right};
    };
    const auto picked = read_click(QImage(400, 200, QImage::Format_RGB888), keep, QPoint(110, 65), strip);
    EXPECT_EQ(picked.text, "一二三四");
    EXPECT_EQ(picked.box, QRect(90, 60, 80, 20));
}

namespace {

QFont cjk(int px) {
    static const int id =
        QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"));
    EXPECT_GE(id, 0) << "fonts-noto-cjk is missing";
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setPixelSize(px);
    return font;
}

const QString kRain = QStringLiteral("今日は雨が降っています。");
const QString kFilm = QStringLiteral("友達と映画を見に行きました。");

struct Screen {
    QImage image;
    QRect ink;            // around both lines
    QList<QRect> glyphs;  // of the second line
};

// A 900x400 screen with two lines of text at `px` pixels; on a dark panel
// when `light`.
Screen two_lines(int px, bool light) {
    const QFont font = cjk(px);
    const QFontMetrics m(font);
    Screen s{QImage(900, 400, QImage::Format_RGB888), {}, {}};
    s.image.fill(QColor(235, 232, 225));
    QPainter p(&s.image);
    const QPoint origin(120, 140);
    const int pitch = px * 3 / 2;
    if (light)
        p.fillRect(QRect(origin, QSize(m.horizontalAdvance(kFilm), pitch + m.height())).adjusted(-30, -24, 30, 24),
                   QColor(25, 28, 52));
    p.setFont(font);
    p.setPen(light ? QColor(245, 245, 245) : QColor(15, 15, 15));
    p.drawText(origin + QPoint(0, m.ascent()), kRain);
    p.drawText(origin + QPoint(0, pitch + m.ascent()), kFilm);
    for (qsizetype i = 0; i < kFilm.size(); ++i)
        s.glyphs.append(QRect(origin.x() + m.horizontalAdvance(kFilm.left(i)), origin.y() + pitch,
                              m.horizontalAdvance(kFilm.mid(i, 1)), m.height()));
    s.ink = QRect(origin, QSize(m.horizontalAdvance(kFilm), pitch + m.height()));
    return s;
}

QList<OcrLine> real_scan(const QImage& image, ScanLayout layout) {
    return sorvane::recognition::scan_lines(image, sorvane::recognition::REGULAR, QStringLiteral("ja"), layout);
}

}  // namespace

// A dialogue box of two lines is read whole, however tightly it was drawn
// and whichever way round its colours are.
TEST(ScanCropsOnTesseract, DialogueBoxesOfTwoLinesAreReadWhole) {
    struct Case {
        const char* name;
        int px;
        bool light;
        int room;  // between the ink and the box
    };
    for (const Case& c : {Case{"36 px, black on white", 36, false, 12}, Case{"36 px, tight", 36, false, 1},
                          Case{"28 px, light on a dark panel", 28, true, 10},
                          Case{"40 px, light on a dark panel, tight", 40, true, 2}}) {
        SCOPED_TRACE(c.name);
        const Screen s = two_lines(c.px, c.light);
        const QRect box = s.ink.adjusted(-c.room, -c.room, c.room, c.room);
        const auto plan = plan_box_grab(box, s.image.rect());
        const QList<OcrLine> lines = read_box(s.image.copy(plan.grab), plan.keep, real_scan);
        EXPECT_EQ(texts(lines), (QStringList{kRain, kFilm}));
        // Boxes are the box's own pixels.
        for (const OcrLine& line : lines)
            for (const OcrUnit& unit : line.units)
                EXPECT_TRUE(QRect(QPoint(-2, -2), box.size() + QSize(4, 4)).contains(unit.rect))
                    << unit.text.toStdString();
    }
}

// The click box's left edge runs through the middle of 達: the read starts
// with the whole glyph, never with half of it.
TEST(ScanCropsOnTesseract, AClickReadsTheGlyphItsBoxCutsWhole) {
    const Screen s = two_lines(36, false);
    const QRect tatsu = s.glyphs[1];
    const QRect box(tatsu.center().x(), tatsu.center().y() - 32, 340, 64);
    const QPoint click = box.center();
    const auto plan = plan_click_grab(box, s.image.rect());
    const auto read = read_click(s.image.copy(plan.grab), plan.keep, click - plan.grab.topLeft(), real_scan);
    // 達 to the glyph the right edge runs through.
    QString want;
    for (qsizetype i = 1; i < kFilm.size() && s.glyphs[i].left() + s.glyphs[i].width() / 4 <= box.right(); ++i)
        want += kFilm[i];
    EXPECT_EQ(read.text, want);
    ASSERT_TRUE(read.box);
    EXPECT_LE(std::abs(read.box->translated(plan.grab.topLeft()).left() - tatsu.left()), 4);
}

namespace {

// A game screen: a busy scene of shapes, a see-through panel with a frame
// drawn over it, a name tag sitting on the frame and three lines inside.
struct Panel {
    QImage image;
    QRect frame;
    QStringList lines;
};

Panel see_through_panel(QColor tint, int alpha, QColor ink, unsigned seed) {
    Panel s{QImage(1000, 330, QImage::Format_RGB888),
            QRect(40, 90, 920, 200),
            {QStringLiteral("料理教室で習った魚のさばき方を、家でも試してみた。"),
             QStringLiteral("渋滞を避けるために、いつもより一時間早く家を出た。"),
             QStringLiteral("選挙の投票率は、前回を大きく下回る結果となった。")}};
    s.image.fill(QColor(120, 150, 200));
    QPainter p(&s.image);
    p.setRenderHint(QPainter::Antialiasing);
    std::mt19937 rng{seed};
    for (int k = 0; k < 120; ++k) {
        const QColor c = QColor::fromHsv(int(rng() % 360), 40 + int(rng() % 200), 40 + int(rng() % 215));
        const QRect shape(int(rng() % 1000), int(rng() % 330), 6 + int(rng() % 120), 6 + int(rng() % 90));
        p.setPen(QPen(c, 1 + rng() % 4));
        p.setBrush(k % 2 ? QBrush(c) : QBrush());
        k % 3 ? p.drawEllipse(shape) : p.drawLine(shape.topLeft(), shape.bottomRight());
    }
    tint.setAlpha(alpha);
    p.setPen(QPen(QColor(225, 215, 175), 4));
    p.setBrush(tint);
    p.drawRoundedRect(s.frame, 14, 14);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(140, 50, 60, 230));
    p.drawRoundedRect(QRect(64, 56, 110, 37), 6, 6);
    p.setFont(cjk(22));
    p.setPen(QColor(255, 250, 240));
    p.drawText(QPoint(78, 82), QStringLiteral("田中さん"));
    p.setFont(cjk(30));
    p.setPen(ink);
    for (int k = 0; k < 3; ++k) p.drawText(QPoint(70, 140 + k * 48), s.lines[k]);
    p.end();
    return s;
}

}  // namespace

// The scene behind a see-through panel shows through unevenly; none of it,
// nor the frame or the name tag above it, is read as text.
TEST(ScanCropsOnTesseract, ASeeThroughPanelReadsWithoutInventedText) {
    struct Case {
        const char* name;
        QColor tint;
        int alpha;
        QColor ink;
        unsigned seed;
    };
    for (const Case& c : {Case{"dark panel", QColor(10, 15, 40), 150, QColor(248, 248, 245), 7u},
                          Case{"black panel", QColor(0, 0, 0), 170, QColor(248, 248, 245), 11u}}) {
        SCOPED_TRACE(c.name);
        const Panel s = see_through_panel(c.tint, c.alpha, c.ink, c.seed);
        const auto plan = plan_box_grab(s.frame, s.image.rect());
        EXPECT_EQ(texts(read_box(s.image.copy(plan.grab), plan.keep, real_scan)), s.lines);
    }
}
