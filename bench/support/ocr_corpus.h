#pragma once

// Rendered Japanese screen text whose characters and their places are
// known: the OCR accuracy benchmark's corpus. Every sample is a screen
// image, the area the user means (the whole screen, a dialogue box or a
// click's strip) and the text that area holds.
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRect>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "support/sentences.h"

namespace sorvane::bench {

// How the program reads a sample: a whole-image scan, a dialogue box
// watched in VN mode, or a Free Click.
enum class OcrPath { Scan, Box, Click };

struct OcrSample {
    QImage screen;
    QRect area;     // what the user marked; the whole screen for a scan
    QPoint click;   // screen pixels; Click only
    QString truth;  // lines joined with "\n"
};

struct OcrKind {
    QString name;
    OcrPath path;
    std::vector<OcrSample> samples;
};

namespace corpus {

inline QString family(bool serif) {
    static const bool loaded = [] {
        for (const char* file : {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                                 "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc"})
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        return true;
    }();
    (void)loaded;
    return serif ? QStringLiteral("Noto Serif CJK JP") : QStringLiteral("Noto Sans CJK JP");
}

inline QFont font(int px, bool serif = false) {
    QFont f(family(serif));
    f.setPixelSize(px);
    return f;
}

// The n-th everyday sentence, cut to at most `chars` code points.
inline QString sentence(int n, int chars) {
    const QList<uint> all = QString::fromUtf8(kSentences[std::size_t(n) % std::size(kSentences)]).toUcs4();
    const QList<uint> cut = all.mid(0, chars);
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(cut.data()), cut.size());
}

// Vertical screen text here has no punctuation: it would need its own
// vertical forms.
inline QString without_punctuation(QString text) {
    static const QString marks = QStringLiteral("、。ー？！「」（）・，");
    for (const QChar c : marks) text.remove(c);
    return text;
}

enum class Ink { Dark, Light, Outlined };

// One drawn line and the cell of each of its characters.
struct DrawnLine {
    QString text;
    std::vector<QRectF> cells;
};

inline void paint_text(QPainter& p, const QFont& f, QPointF baseline, const QString& text, Ink ink,
                       const QColor& colour) {
    if (ink != Ink::Outlined) {
        p.setFont(f);
        p.setPen(colour);
        p.drawText(baseline, text);
        return;
    }
    QPainterPath path;
    path.addText(baseline, f, text);
    p.setRenderHint(QPainter::Antialiasing);
    p.strokePath(
        path, QPen(QColor(20, 20, 30), std::max(2.0, f.pixelSize() / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(path, colour);
}

// Horizontal text from `top_left`; each character's cell spans the line's
// height.
inline DrawnLine draw_line(QPainter& p, const QFont& f, QPointF top_left, const QString& text, Ink ink,
                           const QColor& colour) {
    const QFontMetricsF m(f);
    paint_text(p, f, top_left + QPointF(0, m.ascent()), text, ink, colour);
    DrawnLine d{text, {}};
    QString prefix;
    for (const uint c : text.toUcs4()) {
        const double x0 = m.horizontalAdvance(prefix);
        prefix += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        d.cells.emplace_back(top_left.x() + x0, top_left.y(), m.horizontalAdvance(prefix) - x0, m.height());
    }
    return d;
}

// Vertical text: one character per cell, top to bottom.
inline DrawnLine draw_column(QPainter& p, const QFont& f, QPointF top_left, const QString& text, Ink ink,
                             const QColor& colour) {
    const int px = f.pixelSize();
    const double pitch = px * 1.05;
    DrawnLine d{text, {}};
    int i = 0;
    const QFontMetricsF m(f);
    for (const uint c : text.toUcs4()) {
        const QString ch = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        const QRectF cell(top_left.x(), top_left.y() + i * pitch, px, pitch);
        const double x = cell.center().x() - m.horizontalAdvance(ch) / 2;
        const double y = cell.center().y() + (m.ascent() - m.descent()) / 2;
        paint_text(p, f, QPointF(x, y), ch, ink, colour);
        d.cells.push_back(cell);
        ++i;
    }
    return d;
}

inline void scene(QPainter& p, const QRect& r, int seed) {
    QLinearGradient sky(r.topLeft(), r.bottomLeft());
    sky.setColorAt(0, QColor::fromHsv((seed * 53) % 360, 110, 170));
    sky.setColorAt(1, QColor::fromHsv((seed * 53 + 50) % 360, 70, 110));
    p.fillRect(r, sky);
    std::mt19937 rng{unsigned(seed)};
    for (int k = 0; k < 5; ++k) {
        const int w = 80 + int(rng() % 300), h = 60 + int(rng() % 250);
        p.fillRect(
            QRect(r.left() + int(rng() % unsigned(r.width())), r.top() + int(rng() % unsigned(r.height())), w, h),
            QColor::fromHsv(int(rng() % 360), 60 + int(rng() % 100), 60 + int(rng() % 150)));
    }
}

inline QString joined(const std::vector<DrawnLine>& lines) {
    QStringList texts;
    for (const DrawnLine& l : lines) texts.append(l.text);
    return texts.join(u'\n');
}

// Plain lines of text on a plain ground, as in a document or a menu.
inline OcrSample plain(int seed, int px, int line_count, bool serif, Ink ink, bool gradient_ground = false) {
    const QFont f = font(px, serif);
    const int chars = std::clamp(18 - px / 8, 8, 16);
    const int gap = px / 2;
    const int margin = std::max(12, px / 2);
    const QSize size(chars * px + 2 * margin + px / 2, line_count * (px * 3 / 2 + gap) + 2 * margin);
    OcrSample s;
    s.screen = QImage(size, QImage::Format_RGB888);
    QPainter p(&s.screen);
    QColor colour(25, 25, 25);
    if (gradient_ground) {
        QLinearGradient g(0, 0, size.width(), size.height());
        g.setColorAt(0, QColor::fromHsv((seed * 37) % 360, 160, 90));
        g.setColorAt(1, QColor::fromHsv((seed * 37 + 120) % 360, 90, 220));
        p.fillRect(s.screen.rect(), g);
        colour = QColor(255, 250, 225);
    } else if (ink == Ink::Light) {
        p.fillRect(s.screen.rect(), QColor(24 + seed % 3 * 10, 28, 48));
        colour = QColor(240, 240, 235);
    } else if (ink == Ink::Outlined) {
        scene(p, s.screen.rect(), seed);
        colour = QColor(255, 255, 255);
    } else {
        p.fillRect(s.screen.rect(), QColor(248, 247, 242));
    }
    std::vector<DrawnLine> lines;
    for (int k = 0; k < line_count; ++k)
        lines.push_back(draw_line(p, f, QPointF(margin, margin + k * (px * 3 / 2 + gap)), sentence(seed * 3 + k, chars),
                                  ink, colour));
    p.end();
    s.area = s.screen.rect();
    s.truth = joined(lines);
    return s;
}

// Columns of vertical text, read right to left.
inline OcrSample vertical(int seed, int px, int column_count, bool light) {
    const QFont f = font(px, seed % 2 == 1);
    const int chars = std::clamp(14 - px / 10, 8, 12);
    const int margin = std::max(14, px / 2);
    const int pitch = px * 8 / 5;  // columns a line and a half apart, as typeset
    const QSize size(column_count * pitch + 2 * margin, int(chars * px * 1.05) + 2 * margin);
    OcrSample s;
    s.screen = QImage(size, QImage::Format_RGB888);
    s.screen.fill(light ? QColor(30, 30, 45) : QColor(250, 248, 240));
    QPainter p(&s.screen);
    std::vector<DrawnLine> lines;
    for (int k = 0; k < column_count; ++k) {
        const QString text = without_punctuation(sentence(seed * 3 + k + 7, chars + 4)).left(chars);
        lines.push_back(draw_column(p, f, QPointF(size.width() - margin - (k + 1) * pitch + px / 2, margin), text,
                                    light ? Ink::Light : Ink::Dark,
                                    light ? QColor(240, 240, 240) : QColor(20, 20, 20)));
    }
    p.end();
    s.area = s.screen.rect();
    s.truth = joined(lines);
    return s;
}

// A game frame with a dialogue box near its bottom: a framed panel with
// two or three lines of light text.
struct DialogueFrame {
    QImage screen;
    QRect frame;  // the panel with its border
    std::vector<DrawnLine> lines;
};

inline DialogueFrame dialogue(int seed, int px, int line_count, bool dark_panel = true) {
    DialogueFrame d;
    d.screen = QImage(1280, 720, QImage::Format_RGB888);
    QPainter p(&d.screen);
    scene(p, d.screen.rect(), seed);
    const int chars = std::min(26, 1040 / px);
    const int line_pitch = px * 3 / 2;
    d.frame = QRect(80, 720 - 60 - (line_count * line_pitch + 2 * px), 1120, line_count * line_pitch + 2 * px);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(dark_panel ? QColor(230, 220, 180) : QColor(90, 60, 40), 4));
    p.setBrush(dark_panel ? QColor(15, 20, 45, 225) : QColor(250, 248, 236, 240));
    p.drawRoundedRect(d.frame, 12, 12);
    for (int k = 0; k < line_count; ++k)
        d.lines.push_back(draw_line(p, font(px, seed % 3 == 2),
                                    QPointF(d.frame.left() + px, d.frame.top() + px * 3 / 4 + k * line_pitch),
                                    sentence(seed * 5 + k + 11, chars), dark_panel ? Ink::Light : Ink::Dark,
                                    dark_panel ? QColor(245, 245, 245) : QColor(30, 25, 20)));
    p.end();
    return d;
}

inline QRect ink_area(const std::vector<DrawnLine>& lines) {
    QRectF all;
    for (const DrawnLine& l : lines)
        for (const QRectF& c : l.cells) all |= c;
    return all.toAlignedRect();
}

// The characters of `line` that `box` holds at least a quarter of.
inline QString held(const DrawnLine& line, const QRect& box) {
    QString out;
    int i = 0;
    for (const uint c : line.text.toUcs4()) {
        const QRectF cell = line.cells[std::size_t(i++)];
        const QRectF in = cell & QRectF(box);
        if (!in.isEmpty() && in.width() * in.height() * 4 >= cell.width() * cell.height())
            out += QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
    }
    return out;
}

}  // namespace corpus

// Every kind of image the benchmark reads, with `per_kind` samples each.
inline std::vector<OcrKind> ocr_corpus(int per_kind) {
    using namespace corpus;
    std::vector<OcrKind> kinds;
    auto add = [&](QString name, OcrPath path, auto make) {
        OcrKind kind{std::move(name), path, {}};
        for (int i = 0; i < per_kind; ++i) kind.samples.push_back(make(i));
        kinds.push_back(std::move(kind));
    };
    add(QStringLiteral("dark on light 14 px"), OcrPath::Scan,
        [](int i) { return plain(i, 14, 1 + i % 2, i % 2, Ink::Dark); });
    add(QStringLiteral("dark on light 16-24 px"), OcrPath::Scan,
        [](int i) { return plain(i + 10, 16 + (i % 3) * 4, 1 + i % 3, i % 2, Ink::Dark); });
    add(QStringLiteral("dark on light 32-64 px"), OcrPath::Scan, [](int i) {
        return plain(i + 20, std::array{32, 40, 48, 64}[std::size_t(i % 4)], 1 + i % 3, i % 2, Ink::Dark);
    });
    add(QStringLiteral("vertical 20-40 px"), OcrPath::Scan,
        [](int i) { return vertical(i, 20 + (i % 3) * 10, 1 + i % 3, false); });
    add(QStringLiteral("light on dark 16-40 px"), OcrPath::Scan,
        [](int i) { return plain(i + 30, 16 + (i % 4) * 8, 1 + i % 3, i % 2, Ink::Light); });
    add(QStringLiteral("light on gradient 18-36 px"), OcrPath::Scan,
        [](int i) { return plain(i + 40, 18 + (i % 4) * 6, 1 + i % 2, i % 2, Ink::Light, true); });
    add(QStringLiteral("outlined game text 20-48 px"), OcrPath::Scan,
        [](int i) { return plain(i + 50, 20 + (i % 4) * 9, 1 + i % 2, false, Ink::Outlined); });
    add(QStringLiteral("VN box with frame, 2-3 lines"), OcrPath::Box, [](int i) {
        DialogueFrame d = dialogue(i + 60, std::array{24, 28, 36, 32}[std::size_t(i % 4)], 2 + i % 2, i % 3 != 1);
        return OcrSample{d.screen, d.frame, {}, joined(d.lines)};
    });
    add(QStringLiteral("VN box tight crop, 2-3 lines"), OcrPath::Box, [](int i) {
        DialogueFrame d = dialogue(i + 70, std::array{36, 24, 28, 32}[std::size_t(i % 4)], 2 + i % 2, i % 3 != 2);
        return OcrSample{d.screen, ink_area(d.lines).adjusted(-2, -2, 2, 2), {}, joined(d.lines)};
    });
    add(QStringLiteral("VN box edge cuts a glyph"), OcrPath::Box, [](int i) {
        DialogueFrame d = dialogue(i + 80, std::array{28, 36, 32, 24}[std::size_t(i % 4)], 2, i % 2 == 0);
        // The right edge runs through a glyph of the first line.
        const DrawnLine& first = d.lines.front();
        const QRectF& cut = first.cells[std::size_t(std::min<int>(8 + i, int(first.cells.size()) - 1))];
        QRect box = ink_area(d.lines).adjusted(-6, -6, 6, 6);
        box.setRight(int(cut.left() + cut.width() * (0.35 + 0.1 * (i % 4))));
        QStringList truth;
        for (const DrawnLine& l : d.lines) truth.append(held(l, box));
        return OcrSample{d.screen, box, {}, truth.join(u'\n')};
    });
    add(QStringLiteral("Free Click strip cuts glyphs"), OcrPath::Click, [](int i) {
        DialogueFrame d = dialogue(i + 90, std::array{36, 28, 40, 32}[std::size_t(i % 4)], 2, i % 2 == 1);
        const DrawnLine& line = d.lines[std::size_t(i % 2)];
        const QRectF& target = line.cells[std::size_t(5 + i % 6)];
        const QPoint click = target.center().toPoint();
        const QRect box(click.x() - 170, click.y() - 32, 340, 64);
        return OcrSample{d.screen, box, click, held(line, box)};
    });
    return kinds;
}

// A dense 1280x720 screenshot: seven lines of 24 px text over a scene.
inline OcrSample dense_screen(int seed) {
    using namespace corpus;
    OcrSample s;
    s.screen = QImage(1280, 720, QImage::Format_RGB888);
    QPainter p(&s.screen);
    scene(p, s.screen.rect(), seed);
    p.fillRect(QRect(40, 40, 1200, 640), QColor(245, 243, 236, 235));
    std::vector<DrawnLine> lines;
    for (int k = 0; k < 7; ++k)
        lines.push_back(draw_line(p, font(24), QPointF(80, 70 + k * 86), sentence(seed * 7 + k, 30), Ink::Dark,
                                  QColor(30, 30, 30)));
    p.end();
    s.area = s.screen.rect();
    s.truth = joined(lines);
    return s;
}

}  // namespace sorvane::bench
