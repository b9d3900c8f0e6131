// The History and Words windows of the built program on Xvfb with trayer,
// over stores seeded here: History opened by its hotkey, searched with Ctrl+F
// and typing, its Voice and Stats tabs clicked; Words from the tray menu.
// Both themes; screenshots of each step land in the build folder.
#include <QImage>
#include <QPixmap>

#include "core/paths.h"
#include "program_fixture.h"
#include "stores/history.h"
#include "stores/voice_history.h"
#include "stores/words.h"
#include "support/qt_printers.h"

namespace {

using sorvane::testing::differing_pixels;
using sorvane::testing::FakeResponse;
using sorvane::testing::kClearChange;
using sorvane::testing::kWaitMs;
using sorvane::testing::ProgramTest;
using sorvane::testing::X11Desk;

// Keysyms of the keys the tool-window test presses.
constexpr quint32 kControl = 0xffe3, kAlt = 0xffe9;

class HistoryAndWordsOnDesk : public ProgramTest {};

}  // namespace

TEST_F(HistoryAndWordsOnDesk, HistoryOpensByItsHotkeyAndWordsFromTheTrayMenuInBothThemes) {
    // The stores are seeded here and the program reads the same data folder.
    appdata_override = QFileInfo(sorvane::core::app_dir()).path();
    for (int i = 0; i < 30; ++i)
        sorvane::stores::history::add_entry(QString::fromUtf8("猫がいる。%1").arg(i), QString("There is a cat. %1").arg(i));
    sorvane::stores::history::add_entry(QString::fromUtf8("犬が走る。"), "The dog runs.");
    sorvane::stores::voice_history::update_translation(
        sorvane::stores::voice_history::add_entry(QString::fromUtf8("今日はいい天気ですね。")), "Nice weather today.");
    sorvane::stores::voice_history::add_entry(QString::fromUtf8("また明日。"));
    QImage shot(320, 180, QImage::Format_RGB32);
    shot.fill(QColor("#3a6ea5"));
    sorvane::stores::words::add_entry(QString::fromUtf8("走る"), QString::fromUtf8("はしる"), "to run", "verb",
                                      QString::fromUtf8("犬が走る。"));
    sorvane::stores::words::add_entry(QString::fromUtf8("猫"), QString::fromUtf8("ねこ"), "cat", "noun",
                                      QString::fromUtf8("猫がいる。"), QPixmap::fromImage(shot));
    const QString shots = QStringLiteral(SORVANE_SCREENSHOTS);
    QDir().mkpath(shots);

    for (const char* theme : {"dark", "light"}) {
        SCOPED_TRACE(theme);
        X11Desk desk(true);
        ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
        display = desk.display();
        dashboard.route("GET", "/api/desktop/me",
                        FakeResponse::json(R"({"email":"learner@example.com"})"));
        write_config(QString(R"({"desktop_auth_token": "token-1", "theme": "%1"})").arg(theme).toUtf8());
        QProcess* p = start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return desk.find_window("sorvane2", true, p->processId()) != 0; }, kWaitMs))
            << "no Ready balloon";
        auto window_titled = [&](const QString& title) {
            quint32 found = 0;
            (void)QTest::qWaitFor(
                [&] {
                    for (quint32 w : desk.find_windows("sorvane2", false, p->processId()))
                        if (desk.title(w) == title) found = w;
                    return found != 0;
                },
                kWaitMs);
            return found;
        };
        // The window once it holds still, after it has changed clearly from
        // `shown` when that is given. (The search box's cursor blinks.)
        auto save_shot = [&](quint32 window, const QString& name, const QImage& shown = {}) {
            const QRect frame = desk.geometry(window);
            if (!shown.isNull()) (void)sorvane::testing::changes_from(desk, frame, shown, kClearChange);
            const QImage image = sorvane::testing::still_grab(desk, frame);
            image.save(shots + "/" + name + "-" + theme + ".png");
            return image;
        };

        ASSERT_TRUE(desk.press_keys({kControl, kAlt, 'h'}));
        const quint32 history = window_titled("sorvane2 History");
        if (!history) desk.grab().save(shots + "/no-history.png");
        ASSERT_NE(history, 0u) << "Ctrl+Alt+H opened no History window\n" << log_text().toStdString();
        EXPECT_EQ(desk.geometry(history).size(), QSize(1000, 600));
        const QImage before = save_shot(history, "history");
        ASSERT_TRUE(sorvane::testing::focused(desk, history)) << "History never had the keyboard";
        desk.press_keys({kControl, 'f'});
        for (char c : {'d', 'o', 'g'}) desk.press_keys({quint32(c)});
        const QImage searched = save_shot(history, "history-search", before);
        EXPECT_GT(differing_pixels(before, searched), kClearChange) << "Ctrl+F and typing changed nothing";
        // Esc closes only the search row; then a click on the Stats tab.
        desk.press_keys({0xff1b});
        const QImage closed = save_shot(history, "history-search-closed", searched);
        EXPECT_GT(differing_pixels(closed, searched), kClearChange) << "Esc left the search row open";
        desk.click(desk.geometry(history).topLeft() + QPoint(133, 25), 1);
        const QImage voice = save_shot(history, "history-voice", closed);
        EXPECT_GT(differing_pixels(voice, before), kClearChange) << "no Voice tab";
        desk.click(desk.geometry(history).topLeft() + QPoint(185, 25), 1);
        EXPECT_GT(differing_pixels(save_shot(history, "history-stats", voice), voice), kClearChange) << "no Stats tab";

        const quint32 menu = open_tray_menu(desk, p);
        ASSERT_NE(menu, 0u) << "no tray menu";
        // "Words" is the sixth of 15 entries, all of the same height, and two
        // thin separators come after it.
        const QRect menu_rect = desk.geometry(menu);
        desk.click(QPoint(menu_rect.center().x(), menu_rect.top() + int(menu_rect.height() * 5.5 / 16.0)), 1);
        const quint32 words = window_titled("sorvane2 Words");
        ASSERT_NE(words, 0u) << "the tray menu opened no Words window";
        // Its widgets need a few pixels more than the default height.
        EXPECT_EQ(desk.geometry(words).width(), 780);
        EXPECT_GE(desk.geometry(words).height(), 480);
        save_shot(words, "words");

        // Closing remembers the size in config.json.
        desk.close_window(history);
        EXPECT_TRUE(QTest::qWaitFor([&] { return config_bytes().contains("\"history\""); }, kWaitMs));
        EXPECT_TRUE(config_bytes().contains("\"history_window_tab\": \"stats\""));
        p->kill();
        p->waitForFinished(kWaitMs);
    }
}
