// The Settings dialog of the built program on Xvfb: opened by its hotkey and
// from a lookup popup's gear; its Anki tab against a fake AnkiConnect.
// Screenshots land in the build folder.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "program_fixture.h"
#include "support/pulse_server.h"
#include "support/qt_printers.h"

namespace {

using sorvane::testing::changes_from;
using sorvane::testing::focused;
using sorvane::testing::kClearChange;
using sorvane::testing::grab_of;
using sorvane::testing::kWaitMs;
using sorvane::testing::still_grab;
using sorvane::testing::X11Desk;

// X keysyms.
constexpr quint32 kCtrl = 0xffe3, kAlt = 0xffe9, kShift = 0xffe1, kTab = 0xff09, kEscape = 0xff1b, kDown = 0xff54,
                  kUp = 0xff52, kReturn = 0xff0d;

// The offline card's Install button in the 500×640 dialog, relative to it.
constexpr QPoint kOfflineInstall(431, 260);
// The General tab's Theme combo and the Save button, relative to the dialog.
constexpr QPoint kThemeCombo(300, 80);
// From the bottom-right corner: the dialog is as wide as its tabs.
constexpr QPoint kSaveButtonFromCorner(45, 25);
// Inside the Hotkeys tab's first editor, relative to the dialog.
constexpr QRect kFirstHotkeyEditor(270, 88, 100, 22);

class SettingsX11Test : public sorvane::testing::ProgramTest {
protected:
    quint32 settings_window(const X11Desk& desk, qint64 pid) const {
        for (quint32 w : desk.find_windows("sorvane2", false, pid))
            if (desk.title(w) == "sorvane2 Settings") return w;
        return 0;
    }
    // The key counts only once the program holds it: press again until the
    // dialog shows (a second press only raises it). The dialog, or 0.
    quint32 open_by_hotkey(const X11Desk& desk, QProcess* program) const {
        quint32 dialog = 0;
        const bool shown = QTest::qWaitFor(
            [&] {
                return desk.press_keys({kCtrl, kAlt, 'p'}) &&
                       QTest::qWaitFor([&] { return (dialog = settings_window(desk, program->processId())) != 0; },
                                       2000);
            },
            kWaitMs);
        return shown ? dialog : 0;
    }
    // Presses `keys` (a tab switch) `times` times once the dialog has the
    // keyboard, each once the one before has shown.
    static void switch_tabs(const X11Desk& desk, quint32 dialog, const QList<quint32>& keys, int times) {
        ASSERT_TRUE(focused(desk, dialog)) << "the dialog never had the keyboard";
        const QRect frame = desk.geometry(dialog);
        for (int i = 0; i < times; ++i) {
            const QImage shown = grab_of(desk, frame);
            ASSERT_TRUE(desk.press_keys(keys));
            ASSERT_TRUE(changes_from(desk, frame, shown, kClearChange)) << "switch " << i + 1 << " of " << times << " showed nothing";
        }
    }
    // Presses `key` once in an open menu or list, once it has drawn, and
    // waits until the highlight has moved.
    static void press_in_popup(const X11Desk& desk, quint32 popup, quint32 key) {
        const QRect frame = desk.geometry(popup);
        const QImage shown = still_grab(desk, frame);
        ASSERT_TRUE(desk.press_keys({key}));
        ASSERT_TRUE(changes_from(desk, frame, shown, kClearChange)) << "the key moved nothing in the popup";
    }
    // Picks the entry below (`key` kDown) or above the current one in the
    // combo box at `at` through its list.
    void pick_in_combo(const X11Desk& desk, QProcess* program, const QPoint& at, quint32 key) {
        const QList<quint32> before = desk.find_windows("sorvane2", true, program->processId());
        desk.click(at, 1);
        quint32 list = 0;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (quint32 w : desk.find_windows("sorvane2", true, program->processId()))
                    if (!before.contains(w)) list = w;
                return list != 0;
            },
            kWaitMs))
            << "the combo box opened no list";
        press_in_popup(desk, list, key);
        ASSERT_TRUE(desk.press_keys({kReturn}));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !desk.find_windows("sorvane2", true, program->processId()).contains(list); }, kWaitMs))
            << "the list stayed open";
    }
    void screenshot(const QImage& image, const QString& name) {
        QDir().mkpath(QStringLiteral(SORVANE_SCREENSHOTS));
        image.save(QStringLiteral(SORVANE_SCREENSHOTS "/") + name);
    }
};

// AnkiConnect as the program asks it, answering every action it knows from
// `answers` (action to result).
void serve_anki(sorvane::testing::FakeHttpServer& anki, const QJsonObject& answers,
                const QMap<QString, QJsonArray>& fields) {
    anki.route("POST", "/", [answers, fields](const sorvane::testing::FakeRequest& request) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString action = body.value("action").toString();
        QJsonValue result = answers.value(action);
        if (action == "modelFieldNames") result = fields.value(body["params"]["modelName"].toString());
        return sorvane::testing::FakeResponse::json(
            QJsonDocument(
                QJsonObject{{"result", result}, {"error", result.isUndefined() ? "unsupported action" : QJsonValue()}})
                .toJson());
    });
}

QStringList actions_asked(const sorvane::testing::FakeHttpServer& anki) {
    QStringList out;
    for (const auto& request : anki.requests()) {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        QString action = body.value("action").toString();
        if (action == "modelFieldNames") action += ":" + body["params"]["modelName"].toString();
        if (!out.contains(action)) out << action;
    }
    return out;
}

}  // namespace

TEST_F(SettingsX11Test, TheHotkeyOpensSettingsAndAFailedOfflineInstallShows) {
    X11Desk desk(true);
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    QProcess* program = start_logged_in(desk);
    ASSERT_NE(program, nullptr);

    const quint32 dialog = open_by_hotkey(desk, program);
    ASSERT_NE(dialog, 0u) << "no Settings dialog";
    // As wide as its eight tab titles need.
    EXPECT_EQ(desk.geometry(dialog).size().height(), 640);
    EXPECT_GE(desk.geometry(dialog).width(), 500);

    // Ctrl+Tab three times reaches Translation; the offline card's Install
    // is disabled: this build has no offline engine.
    switch_tabs(desk, dialog, {kCtrl, kTab}, 3);
    desk.click(desk.geometry(dialog).topLeft() + kOfflineInstall, 1);
    screenshot(still_grab(desk, desk.geometry(dialog)), "settings_translation.png");

    // The hotkeys are off while it is open, so a second Ctrl+Alt+P does
    // nothing; Escape closes it.
    desk.press_keys({kCtrl, kAlt, 'p'});
    desk.press_keys({kEscape});
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings_window(desk, program->processId()) == 0; }, kWaitMs))
        << "Escape left it open";
    // Back on after it closed (taken again a moment later: press until held).
    ASSERT_NE(open_by_hotkey(desk, program), 0u) << "the hotkey did not come back";
}

TEST_F(SettingsX11Test, APopupsGearOpensSettingsOverThePopup) {
    X11Desk desk(true);
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    QProcess* program = start_logged_in(desk);
    ASSERT_NE(program, nullptr);
    desk.move_pointer(QPoint(300, 200));
    copy_elsewhere(QString::fromUtf8("友達がプレゼントをくれた。"));
    const quint32 popup = wait_for_window(desk, false);
    ASSERT_NE(popup, 0u) << "no lookup popup";

    // The gear is second from the right of the popup's header.
    const QRect frame = desk.geometry(popup);
    desk.click(QPoint(frame.right() - 50, frame.top() + 17), 1);
    quint32 dialog = 0;
    const bool opened =
        QTest::qWaitFor([&] { return (dialog = settings_window(desk, program->processId())) != 0; }, kWaitMs);
    screenshot(still_grab(desk), "settings_over_popup.png");
    ASSERT_TRUE(opened) << "the gear opened no dialog";
    // Placed over the popup, its parent.
    EXPECT_TRUE(desk.geometry(dialog).contains(desk.geometry(popup).center()));
    EXPECT_TRUE(desk.find_windows("sorvane2", false, program->processId()).contains(popup));
}

TEST_F(SettingsX11Test, TheAnkiTabFetchesFromAnkiAndTheWebExtensionTabShows) {
    sorvane::testing::FakeHttpServer anki;
    serve_anki(anki,
               QJsonObject{{"version", 6},
                           {"deckNames", QJsonArray{"Default", "Japanese", "Mining"}},
                           {"modelNames", QJsonArray{"Basic", "Japanese Vocab"}}},
               {{"Basic", QJsonArray{"Front", "Back"}},
                {"Japanese Vocab",
                 QJsonArray{"Word", "Reading", "Meaning", "Sentence", "Sentence Translation", "Audio", "Notes"}}});
    program_path = QStringLiteral(SORVANE2_TEST_PROGRAM);
    extra_env.insert("SORVANE2_TEST_ANKI_CONNECT_URL", anki.base_url());

    X11Desk desk(true);
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    QProcess* program = start_logged_in(desk, R"({"desktop_auth_token": "token-1", "anki_deck": "Japanese",
        "anki_note_type": "Japanese Vocab", "web_extension_port": 48123})");
    ASSERT_NE(program, nullptr);
    const quint32 dialog = open_by_hotkey(desk, program);
    ASSERT_NE(dialog, 0u) << "no Settings dialog";

    // Decks, note types and the saved note type's fields, from Anki itself.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList asked = actions_asked(anki);
            return asked.contains("deckNames") && asked.contains("modelNames") &&
                   asked.contains("modelFieldNames:Japanese Vocab");
        },
        kWaitMs))
        << actions_asked(anki).join(", ").toStdString();

    // Ctrl+Tab seven times reaches Anki, the last tab.
    switch_tabs(desk, dialog, {kCtrl, kTab}, 7);
    screenshot(still_grab(desk, desk.geometry(dialog)), "settings_anki.png");

    // Back three to Web Extension.
    switch_tabs(desk, dialog, {kCtrl, kShift, kTab}, 3);
    screenshot(still_grab(desk, desk.geometry(dialog)), "settings_web_extension.png");
    EXPECT_EQ(program->state(), QProcess::Running);
}

TEST_F(SettingsX11Test, TheFourFirstTabsOverAPrivateSoundServer) {
    sorvane::testing::PulseServer pulse;
    ASSERT_TRUE(pulse.error().isEmpty()) << pulse.error().toStdString();
    X11Desk desk(true);
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    // The link rows and the GPU warning show.
    QProcess* program = start_logged_in(
        desk, R"({"desktop_auth_token": "token-1", "tts_source": "animecards", "live_audio_device": "cuda"})");
    ASSERT_NE(program, nullptr);

    const quint32 dialog = open_by_hotkey(desk, program);
    ASSERT_NE(dialog, 0u) << "no Settings dialog";
    const QRect frame = desk.geometry(dialog);
    screenshot(still_grab(desk, frame), "settings_general.png");
    switch_tabs(desk, dialog, {kCtrl, kTab}, 1);
    screenshot(still_grab(desk, frame), "settings_ocr_capture.png");
    switch_tabs(desk, dialog, {kCtrl, kTab}, 1);
    screenshot(still_grab(desk, frame), "settings_live_audio.png");
    switch_tabs(desk, dialog, {kCtrl, kTab}, 4);
    screenshot(still_grab(desk, frame), "settings_hotkeys.png");

    // Record into the first row's editor: one combination, then the editor
    // lets go, so a further K changes nothing.
    const QRect editor = kFirstHotkeyEditor.translated(frame.topLeft());
    // The click shows nothing; keys after it reach the program after it, in
    // order, once the dialog has the keyboard.
    ASSERT_TRUE(focused(desk, dialog)) << "the dialog never had the keyboard";
    desk.click(editor.center(), 1);
    const QImage before = still_grab(desk, editor);
    ASSERT_TRUE(desk.press_keys({kCtrl, kAlt, 'k'}));
    EXPECT_TRUE(changes_from(desk, editor, before)) << "nothing recorded";
    const QImage recorded = still_grab(desk, editor);
    EXPECT_NE(recorded, before) << "nothing recorded";
    desk.press_keys({'k'});
    QTest::qWait(300);  // a hold: the later key must change nothing
    EXPECT_EQ(grab_of(desk, editor), recorded) << "a later key changed the recording";
    screenshot(still_grab(desk, frame), "settings_hotkey_recorded.png");

    // Escape during a recording only cancels it; the next one closes, once
    // the recorded change is given up.
    desk.click(editor.center(), 1);
    desk.press_keys({kEscape});
    // A hold: the dialog must stay (the question below shows this Escape
    // was handled).
    QTest::qWait(300);
    EXPECT_NE(settings_window(desk, program->processId()), 0u) << "Escape while recording closed the dialog";
    desk.press_keys({kEscape});
    quint32 question = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (question = find_titled(desk, program, "Discard changes?")) != 0; },
                                kWaitMs))
        << "no question about the recorded change";
    ASSERT_TRUE(focused(desk, question)) << "the question never had the keyboard";
    desk.press_keys({'y'});
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings_window(desk, program->processId()) == 0; }, kWaitMs));
}

TEST_F(SettingsX11Test, ALightThemeSavedTurnsTheOpenHelpWindowLight) {
    X11Desk desk(true);
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    QProcess* program = start_logged_in(desk);
    ASSERT_NE(program, nullptr);

    const quint32 menu = open_tray_menu(desk, program);
    ASSERT_NE(menu, 0u) << "no tray menu";
    // From the bottom: Quit, Settings, Help.
    for (int i = 0; i < 3; ++i) press_in_popup(desk, menu, kUp);
    desk.press_keys({kReturn});
    quint32 help = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (help = find_titled(desk, program, "sorvane2 Help")) != 0; }, kWaitMs));
    const QRect help_frame = desk.geometry(help);
    const QImage dark_help = still_grab(desk, help_frame);
    screenshot(dark_help, "help_dark.png");

    quint32 dialog = open_by_hotkey(desk, program);
    ASSERT_NE(dialog, 0u) << "no Settings dialog";
    QRect frame = desk.geometry(dialog);
    screenshot(still_grab(desk, frame), "settings_before_save.png");
    // Theme: the second entry, "Light".
    pick_in_combo(desk, program, frame.topLeft() + kThemeCombo, kDown);
    screenshot(still_grab(desk, frame), "settings_light_chosen.png");
    desk.click(frame.bottomRight() - kSaveButtonFromCorner, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings_window(desk, program->processId()) == 0; }, kWaitMs))
        << "Save left it open";
    EXPECT_EQ(config_value("theme").toString(), "light");
    // The Help window's background turns lighter (a loaded machine may take
    // a while to repaint it).
    const QPoint inside(help_frame.width() / 2, help_frame.height() - 20);
    const int dark_lightness = dark_help.pixelColor(inside).lightness();
    QImage light_help;
    (void)QTest::qWaitFor(
        [&] {
            light_help = desk.grab().copy(desk.geometry(help));
            return light_help.pixelColor(inside).lightness() > dark_lightness + 100;
        },
        kWaitMs);
    screenshot(light_help, "help_light.png");
    EXPECT_GT(light_help.pixelColor(inside).lightness(), dark_lightness + 100);

    // The hotkeys came back: Settings opens again; a change then Cancel asks.
    dialog = open_by_hotkey(desk, program);
    ASSERT_NE(dialog, 0u) << "the hotkey did not come back";
    frame = desk.geometry(dialog);
    (void)still_grab(desk, frame);
    pick_in_combo(desk, program, frame.topLeft() + kThemeCombo, kUp);
    ASSERT_TRUE(focused(desk, dialog)) << "the dialog never had the keyboard back";
    desk.press_keys({kEscape});
    quint32 question = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (question = find_titled(desk, program, "Discard changes?")) != 0; },
                                kWaitMs))
        << "no question";
    screenshot(still_grab(desk), "settings_discard_question.png");
    // Enter answers No: the dialog stays.
    ASSERT_TRUE(focused(desk, question)) << "the question never had the keyboard";
    desk.press_keys({kReturn});
    ASSERT_TRUE(QTest::qWaitFor([&] { return find_titled(desk, program, "Discard changes?") == 0; }, kWaitMs))
        << "the question stayed";
    QTest::qWait(300);  // a hold: the dialog must stay
    EXPECT_NE(settings_window(desk, program->processId()), 0u);
    EXPECT_EQ(config_value("theme").toString(), "light");
}
