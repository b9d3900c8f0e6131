// The frozen capture overlay of the built program on Xvfb with trayer and a
// window manager, on the real OCR, analyser and dictionary: Ctrl+Alt+L over a
// window showing a sentence, hover, click, and the lookup popup by the word.
// Screenshots of each step land in the build folder.
#include <QImage>
#include <QRegularExpression>

#include "program_fixture.h"
#include "recognition/ocr.h"

namespace {

using sorvane::testing::kWaitMs;
using sorvane::testing::still_grab;
using sorvane::testing::ProgramTest;
using sorvane::testing::X11Desk;

constexpr quint32 kControl = 0xffe3, kAlt = 0xffe9;
// The overlay's status line, under its toolbar at the top left.
const QRect kStatusLine(0, 40, 640, 60);

// Saves `shot` (the screen as it is now when null), for a person to look at.
QImage save_shot(const X11Desk& desk, const QString& name, QImage shot = {}) {
    QDir().mkpath(QStringLiteral(SORVANE_SCREENSHOTS));
    if (shot.isNull()) shot = desk.grab();
    shot.save(QStringLiteral(SORVANE_SCREENSHOTS "/frozen-") + name + ".png");
    return shot;
}

// Pixels of the overlay's hover colour (a blurple wash) inside `area`.
int blurple_pixels(const QImage& shot, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.blue() > c.red() + 25 && c.blue() > c.green() + 20) ++n;
        }
    return n;
}

class FrozenOverlayOnDesk : public ProgramTest {};

}  // namespace

TEST_F(FrozenOverlayOnDesk, FindsTheWordsOfAWindowAndAClickOpensTheirPopupThere) {
    X11Desk desk({.tray = true, .window_manager = true});
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    // The X server keeps Ctrl+Alt+F6 and F9: left unset, so no balloon naming
    // them lies over the screen that is read.
    QProcess* app = start_logged_in(
        desk, R"({"desktop_auth_token": "token-1", "hotkey_click_lookup_toggle_mode": "", "hotkey_auto_popup_toggle": ""})");
    ASSERT_NE(app, nullptr);
    // 友達がプレゼントをくれた。 in large type, centred in the window.
    const auto [reader_process, reader] = start_reader_in_front(desk);
    ASSERT_NE(reader, 0u);
    (void)still_grab(desk);  // the overlay reads the screen as it is when opened

    // Ctrl+Alt+L opens the frozen overlay over the whole screen.
    ASSERT_TRUE(desk.press_keys({kControl, kAlt, 'l'}));
    quint32 overlay = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (quint32 w : desk.find_windows("sorvane2", false, app->processId()))
                if (desk.geometry(w).size() == QSize(1280, 800)) overlay = w;
            return overlay != 0;
        },
        kWaitMs))
        << "no overlay\n"
        << log_text().toStdString();

    // The real engines read the sentence: the status line says how many
    // words it found.
    static const QRegularExpression found(QStringLiteral("(\\d+)\\s*words?\\s*found"));
    QString status;
    QRegularExpressionMatch match;
    (void)QTest::qWaitFor(
        [&] {
            status = sorvane::recognition::recognize_regular(desk.grab().copy(kStatusLine).scaled(1280, 120));
            match = found.match(status);
            return match.hasMatch();
        },
        30000);
    const QImage found_shot = save_shot(desk, "1-found");
    // Runs side by side share the folder: a failing one keeps its own shot
    // (the message is only built on failure).
    const auto kept = [&] {
        const QString name = QStringLiteral("1-found-failed-%1").arg(QCoreApplication::applicationPid());
        save_shot(desk, name, found_shot);
        return (QStringLiteral(" (screen: frozen-") + name + ".png)").toStdString();
    };
    ASSERT_TRUE(match.hasMatch()) << "status line read: " << status.toStdString() << kept();
    EXPECT_GE(match.captured(1).toInt(), 4) << status.toStdString() << kept();

    // Hovering 友達, the first word, washes it in the hover colour.
    const QRect window = desk.geometry(reader);
    const QPoint word(window.center().x() - 270, window.center().y());
    const QRect around(word - QPoint(40, 40), QSize(80, 80));
    desk.move_pointer(word);
    QImage hover_shot;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            hover_shot = desk.grab();
            return blurple_pixels(hover_shot, around) > 1500;
        },
        kWaitMs))
        << "no hover highlight";
    EXPECT_LT(blurple_pixels(found_shot, around), 50);
    save_shot(desk, "2-hover");

    // A click asks for the lookup popup by the word's centre.
    desk.click(word, 1);
    quint32 popup = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (quint32 w : desk.find_windows("sorvane2", false, app->processId()))
                if (w != overlay) popup = w;
            return popup != 0;
        },
        kWaitMs))
        << "no lookup popup";
    const QRect popup_rect = desk.geometry(popup);
    EXPECT_LE((popup_rect.topLeft() - (word + QPoint(20, 20))).manhattanLength(), 120)
        << popup_rect.x() << "," << popup_rect.y();
    // One card per token of the whole line, from the real analyser and
    // dictionary: the popup's footer counts as many words as the overlay
    // found, and the first card is the clicked word's. Read until so: a
    // loaded machine builds the cards late.
    static const QRegularExpression counted(QStringLiteral("(\\d+)\\s*words?"));
    QImage popup_shot;
    QString popup_text;
    QRegularExpressionMatch cards;
    (void)QTest::qWaitFor(
        [&] {
            popup_shot = desk.grab();
            popup_text = sorvane::recognition::recognize_regular(popup_shot.copy(popup_rect));
            cards = counted.match(popup_text);
            return cards.hasMatch() && cards.captured(1) == match.captured(1) &&
                   popup_text.contains(QString::fromUtf8("友達"));
        },
        30000);
    save_shot(desk, "3-popup", popup_shot);
    EXPECT_TRUE(cards.hasMatch() && cards.captured(1) == match.captured(1)) << "popup read: " << popup_text.toStdString();
    EXPECT_TRUE(popup_text.contains(QString::fromUtf8("友達"))) << "popup read: " << popup_text.toStdString();
    EXPECT_EQ(app->state(), QProcess::Running);
}
