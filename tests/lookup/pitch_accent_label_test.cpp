/*
 * Checks the pitch accent label by its geometry, its pixels and its context menu. Expected
 * positions are derived from the metrics of the label's own drawing font, so they hold for
 * whichever font is chosen. The drawing tests render the label with blue text and a red line onto
 * a transparent image, then read the red channel alone. The menu test has to arm a timer before
 * the right click, because the click returns only after the menu has closed.
 */
#include "lookup/pitch_accent_label.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <cmath>
#include <functional>

using sorvane::lookup::PitchAccentLabel;

namespace {

QString u8(const char* text) { return QString::fromUtf8(text); }

// Per-mora cell widths as the widget must derive them from the font.
QList<int> cell_widths(const QStringList& mora) {
    const QFontMetrics metrics(PitchAccentLabel::drawing_font());
    QList<int> widths;
    // A mora narrower than 4 pixels still gets a 4 pixel cell.
    for (const QString& m : mora) widths.append(std::max(metrics.horizontalAdvance(m), 4));
    return widths;
}

// Text in blue, line in red, on a transparent image: red marks the line.
QImage render(const QString& reading, std::optional<int> pattern) {
    PitchAccentLabel label(reading, pattern, QStringLiteral("#0000ff"), QStringLiteral("#ff0000"));
    QImage image(label.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out the window background, so pixels the label does not
    // paint stay transparent with a red value of 0.
    label.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

int red_at(const QImage& image, double x, double y) {
    // Rounding down picks the pixel that contains the point: x = 6.5 reads column 6.
    return qRed(image.pixel(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y))));
}

// Highest red value in a rectangle whose corners are both included. The bounds are clipped to the
// image, and a rectangle wholly outside it yields 0.
int max_red(const QImage& image, int x0, int y0, int x1, int y1) {
    int best = 0;
    for (int y = std::max(y0, 0); y <= std::min(y1, image.height() - 1); ++y)
        for (int x = std::max(x0, 0); x <= std::min(x1, image.width() - 1); ++x)
            best = std::max(best, qRed(image.pixel(x, y)));
    return best;
}

// Heights of the dots in pixels from the top edge, so the smaller value is the upper one.
constexpr double kHigh = 2.0;
constexpr double kLow = 5.0;

// Runs `act` on the popup menu once it is up; closes it if `act` does not.
void when_menu_opens(std::function<void(QMenu*)> act) {
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    // Polling is needed because the open menu holds up the caller; the timer keeps firing in the
    // menu's own event loop.
    QObject::connect(timer, &QTimer::timeout, [timer, clock, act] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            // Stopped before `act` runs, since `act` can process events and another timeout would
            // call it a second time.
            timer->stop();
            act(menu);
        } else if (clock->elapsed() > 5000) {
            timer->stop();
            ADD_FAILURE() << "context menu never opened";
        } else {
            return;
        }
        // The timer is still emitting its signal here, so its deletion must wait for the event
        // loop.
        timer->deleteLater();
        delete clock;
    });
    timer->start(10);
}

void right_click(PitchAccentLabel& label) {
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), label.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&label, &event);
}

}  // namespace

TEST(PitchAccentLabel, DrawsInAJapaneseFont) {
    const QFont font = PitchAccentLabel::drawing_font();
    EXPECT_EQ(font.pixelSize(), 12);
    // QFontInfo reports the font really in use, so the names differ when the system has
    // substituted another one.
    EXPECT_EQ(QFontInfo(font).family(), font.family()) << "font not installed: " << font.family().toStdString();
}

TEST(PitchAccentLabel, SizeFollowsTheFontMetrics) {
    const QFontMetrics metrics(PitchAccentLabel::drawing_font());
    // Seven pixels above the text hold the line and two stay free below. An ascent of 11 and a
    // descent of 3 would give 7 + 14 + 2 = 23.
    const int height = 7 + metrics.ascent() + metrics.descent() + 2;
    struct Case {
        QString reading;
        QStringList mora;
    };
    const Case cases[] = {
        {u8("きゃく"), {u8("きゃ"), u8("く")}},
        {u8("コーヒー"), {u8("コ"), u8("ー"), u8("ヒ"), u8("ー")}},
        {QStringLiteral(u"\u200bあ"), {QStringLiteral(u"\u200b"), u8("あ")}},
    };
    for (const Case& c : cases) {
        const QList<int> widths = cell_widths(c.mora);
        int sum = 0;
        for (int w : widths) sum += w;
        // With and without a pattern the size must match: the room for the line is kept even when
        // none is drawn.
        for (const std::optional<int> pattern : {std::optional<int>(1), std::optional<int>()}) {
            PitchAccentLabel label(c.reading, pattern, QStringLiteral("#888888"), QStringLiteral("#888888"));
            EXPECT_EQ(label.size(), QSize(sum + 6, height)) << c.reading.toStdString();
            EXPECT_EQ(label.minimumSize(), label.maximumSize());
            EXPECT_EQ(label.cursor().shape(), Qt::IBeamCursor);
        }
    }
    PitchAccentLabel empty(QString(), 0, QStringLiteral("#888888"), QStringLiteral("#888888"));
    // An empty reading is 7 pixels wide, not the 0 + 6 that the general formula would give.
    EXPECT_EQ(empty.size(), QSize(7, metrics.ascent() + metrics.descent() + 9));
}

TEST(PitchAccentLabel, DotsSitOverTheMoraCells) {
    struct Case {
        const char* reading;
        QStringList mora;
        std::optional<int> pattern;
        QList<double> ys;  // expected dot heights, empty: no line at all
        bool tick;
    };
    // Pattern 0 starts low and stays high, 1 starts high and then drops, and n drops after mora n.
    // The tick appears when the drop falls after the last mora, as with 3 on three morae; 5 lies
    // beyond the end and gives none. A single mora is high even for pattern 0.
    const Case cases[] = {
        {"き", {u8("き")}, 0, {kHigh}, false},
        {"き", {u8("き")}, 1, {kHigh}, true},
        {"こころ", {u8("こ"), u8("こ"), u8("ろ")}, 3, {kLow, kHigh, kHigh}, true},
        {"こころ", {u8("こ"), u8("こ"), u8("ろ")}, 0, {kLow, kHigh, kHigh}, false},
        {"きゃく", {u8("きゃ"), u8("く")}, 1, {kHigh, kLow}, false},
        {"あたま", {u8("あ"), u8("た"), u8("ま")}, 2, {kLow, kHigh, kLow}, false},
        {"こころ", {u8("こ"), u8("こ"), u8("ろ")}, 5, {kLow, kHigh, kHigh}, false},
        {"こころ", {u8("こ"), u8("こ"), u8("ろ")}, std::nullopt, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.reading) + " pattern " +
                     (c.pattern ? std::to_string(*c.pattern) : std::string("none")));
        const QImage image = render(u8(c.reading), c.pattern);
        const QList<int> widths = cell_widths(c.mora);
        if (c.ys.isEmpty()) {
            EXPECT_EQ(max_red(image, 0, 0, image.width() - 1, image.height() - 1), 0);
            continue;
        }
        double left = 0;
        double last_x = 0;
        for (qsizetype i = 0; i < widths.size(); ++i) {
            const double x = left + widths[i] / 2.0;
            // Probes one pixel beyond the opposite height, row 6 for a high dot and row 1 for a
            // low one, to show that no dot sits there too.
            const double other = c.ys[i] == kHigh ? kLow + 1 : kHigh - 1;
            EXPECT_GE(red_at(image, x, c.ys[i]), 250) << "mora " << i;
            EXPECT_EQ(red_at(image, x, other), 0) << "mora " << i;
            // Cells lie side by side from x = 0, so widths of 24 and 12 put the dots at 12 and 30.
            left += widths[i];
            last_x = x;
        }
        // The tick runs from the last dot down to 6 pixels right at the low height.
        const int tick_red = max_red(image, int(last_x) + 3, 3, int(last_x) + 5, 5);
        if (c.tick)
            EXPECT_GT(tick_red, 100);
        else
            EXPECT_EQ(tick_red, 0);
    }
}

TEST(PitchAccentLabel, NarrowMoraTakesFourPixels) {
    const QFontMetrics metrics(PitchAccentLabel::drawing_font());
    // Guards the premise: if the font made this character 4 pixels or wider, the minimum width
    // would go untested.
    ASSERT_LT(metrics.horizontalAdvance(QStringLiteral(u"\u200b")), 4);
    const QImage image = render(QStringLiteral(u"\u200bあ"), 0);  // low, high
    EXPECT_GE(red_at(image, 2.0, kLow), 250);
    EXPECT_EQ(max_red(image, 0, 0, 0, 1), 0);
    // The second cell begins at 4, after the widened first one, whose own dot sits at 4 / 2 = 2.
    const double second = 4 + metrics.horizontalAdvance(u8("あ")) / 2.0;
    EXPECT_GE(red_at(image, second, kHigh), 250);
}

TEST(PitchAccentLabel, CopyPutsTheReadingOnTheClipboard) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    PitchAccentLabel label(u8("ともだち"), 0, QStringLiteral("#888888"), QStringLiteral("#888888"));
    label.show();

    QStringList entries;
    // Capturing `entries` by reference works because the menu has closed before right_click()
    // returns.
    when_menu_opens([&entries](QMenu* menu) {
        for (QAction* a : menu->actions()) entries.append(a->text());
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    right_click(label);
    EXPECT_EQ(entries, QStringList{QStringLiteral("Copy")});
    // Dismissing the menu with Escape must leave the earlier clipboard text alone.
    EXPECT_EQ(clipboard->text(), QStringLiteral("before"));

    when_menu_opens([](QMenu* menu) {
        // A freshly opened menu has no entry selected, so Down moves to Copy before Return
        // triggers it.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    right_click(label);
    EXPECT_EQ(clipboard->text(), u8("ともだち"));
}
