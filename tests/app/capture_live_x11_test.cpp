// The live capture overlay of the built program on Xvfb with trayer, openbox
// and xcompmgr, over a window showing a sentence, with the real OCR: a Free
// Click opens the lookup popup; in Translator mode a dialogue box marked by a
// drag shows the translation of a fake chat server on 127.0.0.1, and is
// scanned and translated again once its text changes and holds still.
// Screenshots of each step land in the build folder.
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "program_fixture.h"

namespace {

using sorvane::testing::FakeRequest;
using sorvane::testing::FakeResponse;
using sorvane::testing::kWaitMs;
using sorvane::testing::still_grab;
using sorvane::testing::X11Desk;

constexpr quint32 kControl = 0xffe3, kAlt = 0xffe9;
const QString kChatPath = QStringLiteral("/v1/chat/completions");
// The reader window's place, and the middle of its one line of text.
const QRect kReader(200, 200, 760, 300);
const QPoint kLine = kReader.center();

// The screen once it holds still, saved for a look.
QImage save_shot(const X11Desk& desk, const QString& name) {
    QDir().mkpath(QStringLiteral(SORVANE_SCREENSHOTS));
    const QImage shot = still_grab(desk);
    shot.save(QStringLiteral(SORVANE_SCREENSHOTS "/live-") + name + ".png");
    return shot;
}

// The toolbar's buttons are told apart along this row, below their top edge
// and above their labels: a disabled button's muted label can be as grey as
// the desktop and would split its button in two.
constexpr int kSpanRow = 20;

// The spans along row `y`, 20 pixels wide or more, where the two pictures
// differ clearly, at least 8 pixels apart: the overlay's buttons, left to
// right. (The overlay's nearly transparent fill shifts every pixel a little;
// its frame is narrower.)
QList<QPair<int, int>> changed_spans(const QImage& before, const QImage& after, int y) {
    QList<QPair<int, int>> spans;
    int start = -1, last = -100;
    for (int x = 0; x < std::min(before.width(), after.width()); ++x) {
        const QRgb a = before.pixel(x, y), b = after.pixel(x, y);
        if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) < 30)
            continue;
        if (x - last > 6) {
            if (start >= 0 && last - start >= 20) spans.append({start, last});
            start = x;
        }
        last = x;
    }
    if (start >= 0 && last - start >= 20) spans.append({start, last});
    return spans;
}

class LiveOverlayOnDesk : public sorvane::testing::ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        // "Translate the following text to English. ...\n\n<text>"
        chat.route("POST", kChatPath, [](const FakeRequest& r) {
            const QString prompt = QJsonDocument::fromJson(r.body)["messages"][0]["content"].toString();
            const QString text = prompt.section(QStringLiteral("\n\n"), 1);
            QJsonObject message{{"role", "assistant"}, {"content", QStringLiteral("FAKE: ") + text}};
            return FakeResponse::json(
                QJsonDocument(QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", message}}}}}).toJson());
        });
    }

    // With `attached`, the overlay opens attached to that program's window.
    QByteArray config(const QString& mode, const QString& attached = {}) const {
        return QJsonDocument(QJsonObject{{"desktop_auth_token", "token-1"},
                                         {"click_lookup_attached_process", attached},
                                         {"auto_popup_enabled", false},
                                         {"click_lookup_freeze_mode", "live"},
                                         {"click_lookup_mode", mode},
                                         {"click_lookup_vn_refresh_interval_ms", 400},
                                         {"click_lookup_vn_settle_delay_ms", 300},
                                         {"translate_engine", "custom"},
                                         {"custom_llm_base_url", chat.base_url() + "/v1"},
                                         {"custom_llm_model", "local-model"}})
            .toJson();
    }

    // A desk with a tray, a window manager and a compositor; on it the
    // program in the click mode `mode` and the reader in front with `text`
    // (its standard input changes the text), then the overlay opened over
    // them with its toolbar drawn. Fills `desk`, `app`, `reader`, `overlay`
    // and `buttons`.
    void open_over_reader(const QString& mode, const QString& text) {
        desk = std::make_unique<X11Desk>(X11Desk::Options{.tray = true, .window_manager = true, .compositor = true});
        ASSERT_TRUE(desk->error().isEmpty()) << desk->error().toStdString();
        app = start_logged_in(*desk, config(mode));
        ASSERT_NE(app, nullptr);
        const auto [process, window] =
            start_reader_in_front(*desk, {text, QString::number(kReader.x()), QString::number(kReader.y()),
                                          QString::number(kReader.width()), QString::number(kReader.height())});
        reader = process;
        ASSERT_NE(window, 0u) << "no reader in front";
        overlay = open_overlay();
        ASSERT_NE(overlay, 0u) << "no overlay\n" << log_text().toStdString();
        ASSERT_GE(buttons.size(), 6) << "toolbar buttons seen: " << buttons.size();
    }

    // Ctrl+Alt+L: the overlay's window over the whole screen, or 0. Waits
    // until its toolbar's six buttons show against the screen before it and
    // puts them, left to right, in `buttons`: Mode, engine, attach,
    // sub-mode, Clear, Close.
    quint32 open_overlay() {
        const QImage before = still_grab(*desk);
        if (!desk->press_keys({kControl, kAlt, 'l'})) return 0;
        quint32 opened = 0;
        (void)QTest::qWaitFor(
            [&] {
                for (quint32 w : desk->find_windows("sorvane2", false, app->processId()))
                    if (desk->geometry(w).size() == QSize(1280, 800)) opened = w;
                return opened != 0;
            },
            kWaitMs);
        buttons.clear();
        if (opened)
            (void)QTest::qWaitFor([&] { return (buttons = changed_spans(before, desk->grab(), kSpanRow)).size() >= 6; },
                                  kWaitMs);
        return opened;
    }
    QPoint button(int i) const { return QPoint((buttons[i].first + buttons[i].second) / 2, 30); }

    // The texts sent for translation so far, in order.
    QStringList asked() const {
        QStringList texts;
        for (const FakeRequest& r : chat.requests()) {
            const QString prompt = QJsonDocument::fromJson(r.body)["messages"][0]["content"].toString();
            texts.append(prompt.section(QStringLiteral("\n\n"), 1));
        }
        return texts;
    }

    sorvane::testing::FakeHttpServer chat;
    std::unique_ptr<X11Desk> desk;  // outlives the programs on it
    QProcess* app = nullptr;
    QProcess* reader = nullptr;
    quint32 overlay = 0;
    QList<QPair<int, int>> buttons;
};

}  // namespace

TEST_F(LiveOverlayOnDesk, AFreeClickOnTheTextOpensThePopup) {
    ASSERT_NO_FATAL_FAILURE(open_over_reader("dictionary", QString::fromUtf8("友達がプレゼントをくれた。")));
    save_shot(*desk, "1-free-click-open");
    desk->click(kLine, 1);
    quint32 popup = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (quint32 w : desk->find_windows("sorvane2", false, app->processId()))
                if (w != overlay && desk->geometry(w).size() != QSize(1280, 800)) popup = w;
            return popup != 0;
        },
        30000))
        << "no lookup popup\n"
        << log_text().toStdString();
    save_shot(*desk, "2-free-click-popup");
    // The popup opens by the line that was read.
    EXPECT_LE((desk->geometry(popup).center() - kLine).manhattanLength(), 700);
    EXPECT_EQ(app->state(), QProcess::Running);
}

TEST_F(LiveOverlayOnDesk, ATranslatedDialogueBoxFollowsItsText) {
    ASSERT_NO_FATAL_FAILURE(open_over_reader("translator", QString::fromUtf8("今日は雨が降っています。")));
    // The sub-mode button goes to VN; the drag below reaches the overlay
    // after the click, in order.
    desk->click(button(3), 1);
    save_shot(*desk, "3-vn-mode");

    // Drawing the box over the reader's line scans and translates it.
    const QRect box(kReader.left() + 20, kLine.y() - 60, kReader.width() - 40, 120);
    desk->drag(box.topLeft(), box.bottomRight(), 1);
    const bool translated_once = QTest::qWaitFor([&] { return asked().size() == 1; }, 30000);
    ASSERT_TRUE(translated_once) << "the box was not translated\n" << log_text().toStdString();
    // Whatever the real OCR made of the line (it splits large type into
    // pieces), it went to the chat server.
    const QString first = asked().first();
    EXPECT_GE(first.size(), 4) << first.toStdString();
    // The caption, a dark panel, lies below the box; a loaded machine may
    // take a while to answer and paint it.
    const QRect below(box.left(), box.bottom() + 8, box.width(), 60);
    const auto dark_below = [&](const QImage& shot) {
        int dark = 0;
        for (int y = below.top(); y <= below.bottom(); ++y)
            for (int x = below.left(); x <= below.right(); x += 4)
                if (qGray(shot.pixel(x, y)) < 40) ++dark;
        return dark;
    };
    int dark = 0;
    (void)QTest::qWaitFor([&] { return (dark = dark_below(desk->grab())) > 500; }, kWaitMs);
    save_shot(*desk, "4-vn-translated");
    EXPECT_GT(dark, 500) << "no caption below the box";

    // New text: scanned and translated again once it holds still.
    reader->write(QString::fromUtf8("明日は晴れるでしょう。\n").toUtf8());
    const bool translated_again = QTest::qWaitFor([&] { return asked().size() == 2; }, 30000);
    QTest::qWait(2000);  // a hold: several refreshes, and no further translation
    save_shot(*desk, "5-vn-changed");
    ASSERT_TRUE(translated_again) << "the changed box was not translated again";
    EXPECT_NE(asked().last(), first);
    // One new translation for the one change: nothing more while it stays.
    EXPECT_EQ(asked().size(), 2);
    EXPECT_EQ(app->state(), QProcess::Running);
}

TEST_F(LiveOverlayOnDesk, EscapeClosesTheWindowPickerAndClosingTheOverlayEndsIt) {
    ASSERT_NO_FATAL_FAILURE(open_over_reader("dictionary", QString::fromUtf8("友達がプレゼントをくれた。")));
    // The third button opens the picker.
    const auto picker = [&] {
        for (quint32 w : desk->find_windows("sorvane2", false, app->processId()))
            if (desk->title(w) == "Attach to Window") return w;
        return quint32(0);
    };
    const auto overlay_open = [&] { return desk->find_windows("sorvane2", false, app->processId()).contains(overlay); };

    // Escape while the picker is open closes the picker, not the overlay.
    desk->click(button(2), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker() != 0; }, kWaitMs)) << log_text().toStdString();
    save_shot(*desk, "6-picker-open");
    ASSERT_TRUE(desk->press_keys({0xff1b}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker() == 0; }, kWaitMs));
    save_shot(*desk, "7-picker-escaped");
    EXPECT_TRUE(overlay_open());

    // The overlay's own hotkey closes it while the picker is open: both go,
    // and the program lives on.
    desk->click(button(2), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker() != 0; }, kWaitMs)) << log_text().toStdString();
    (void)still_grab(*desk);  // the picker drawn and running
    ASSERT_TRUE(desk->press_keys({kControl, kAlt, 'l'}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return picker() == 0 && !overlay_open(); }, kWaitMs));
    QTest::qWait(1000);  // a hold: the program must live on
    save_shot(*desk, "8-picker-and-overlay-closed");
    EXPECT_EQ(app->state(), QProcess::Running) << log_text().toStdString();

    // And a new overlay opens as before.
    EXPECT_NE(open_overlay(), 0u);
    EXPECT_GE(buttons.size(), 6) << "toolbar buttons seen: " << buttons.size();
    EXPECT_EQ(app->state(), QProcess::Running);
}

TEST_F(LiveOverlayOnDesk, TheFirstClickOnScanAfterAttachingScans) {
    // The remembered program: the overlay opens attached to the reader, in
    // Watch mode, its toolbar in one row over the reader's top.
    const QRect wide(100, 200, 1080, 300);
    desk = std::make_unique<X11Desk>(X11Desk::Options{.tray = true, .window_manager = true, .compositor = true});
    ASSERT_TRUE(desk->error().isEmpty()) << desk->error().toStdString();
    app = start_logged_in(*desk, config("dictionary", "text_window"));
    ASSERT_NE(app, nullptr);
    const auto [process, window] =
        start_reader_in_front(*desk, {QString::fromUtf8("友達がプレゼントをくれた。"), QString::number(wide.x()),
                                      QString::number(wide.y()), QString::number(wide.width()),
                                      QString::number(wide.height())});
    reader = process;
    ASSERT_NE(window, 0u) << "no reader in front";
    const QImage before = still_grab(*desk);
    ASSERT_TRUE(desk->press_keys({kControl, kAlt, 'l'}));
    QRect area;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (quint32 w : desk->find_windows("sorvane2", false, app->processId()))
                if (desk->geometry(w).width() >= 1000 && desk->geometry(w).width() < 1280) area = desk->geometry(w);
            return !area.isNull();
        },
        kWaitMs))
        << "no attached overlay\n" << log_text().toStdString();
    // Mode, engine, attach, sub-mode, Scan, Clear, Close.
    const int row_y = area.top() + 30;
    (void)QTest::qWaitFor(
        [&] { return (buttons = changed_spans(before, desk->grab(), area.top() + kSpanRow)).size() >= 7; }, kWaitMs);
    ASSERT_GE(buttons.size(), 7) << "toolbar buttons seen: " << buttons.size();
    const QPoint scan((buttons[4].first + buttons[4].second) / 2, row_y);

    // The pointer rests over the reader's text, so the overlay lets clicks
    // through there; then it goes straight to Scan and clicks at once.
    desk->move_pointer(area.center() + QPoint(0, 60));
    QTest::qWait(1000);
    const QRect band(area.left(), area.top(), area.width(), 90);
    const QImage idle = still_grab(*desk, band);
    save_shot(*desk, "9-attached-before-scan");
    desk->click(scan, 1);
    // Scanning shows in the status line (and the words found after it).
    const auto changed = [&] {
        const QImage now = still_grab(*desk, band);
        int differing = 0;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x) differing += now.pixel(x, y) != idle.pixel(x, y);
        return differing > 100;
    };
    const bool scanned = QTest::qWaitFor(changed, 30000);
    save_shot(*desk, "10-attached-first-scan");
    EXPECT_TRUE(scanned) << "the first click on Scan did nothing\n" << log_text().toStdString();
    EXPECT_EQ(app->state(), QProcess::Running);
}
