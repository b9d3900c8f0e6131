// The built program as a child process. Offscreen there is no system tray,
// so a first instance stops at the no-tray message box and keeps running
// (holding its lock) until it is killed. On a private Xvfb display, with or
// without trayer as the tray, its windows are found and closed over X.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <vector>

#include "program_fixture.h"
#include "support/test_helpers.h"
#include "support/qt_printers.h"

namespace {

constexpr int kWaitMs = sorvane::testing::kWaitMs;
using sorvane::testing::ProgramTest;

}  // namespace

TEST_F(ProgramTest, SecondInstanceEndsWithZeroWhileTheFirstRuns) {
    QProcess* first = start();
    ASSERT_TRUE(holds_lock(first));
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    // Both launches wrote their own banner before the guard.
    EXPECT_EQ(banner_count(), 2) << log_text().constData();
}

TEST_F(ProgramTest, SuffixesSeparateInstances) {
    QProcess* one = start({}, QString("one"));
    ASSERT_TRUE(holds_lock(one, "one"));
    QProcess* two = start({}, QString("two"));
    ASSERT_TRUE(holds_lock(two, "two"));
    EXPECT_EQ(one->state(), QProcess::Running);

    EXPECT_EQ(run({}, QString("one")), 0);  // equal suffixes exclude each other

    QProcess* plain = start();
    ASSERT_TRUE(holds_lock(plain));
    EXPECT_EQ(run({}, QString("")), 0);  // an empty suffix is the absent one

    // A suffix that looks like a path stays one file name in the runtime folder.
    QProcess* odd = start({}, QString("/../x y"));
    ASSERT_TRUE(holds_lock(odd, "%2F%2E%2E%2Fx%20y"));
    EXPECT_EQ(run({}, QString("/../x y")), 0);
    EXPECT_FALSE(QFile::exists(root.filePath("x y.lock")));
}

TEST_F(ProgramTest, LockOfAnEndedInstanceIsTakenOver) {
    QProcess* first = start();
    ASSERT_TRUE(holds_lock(first));
    first->kill();  // no chance to remove its lock file
    ASSERT_TRUE(first->waitForFinished(kWaitMs));
    ASSERT_TRUE(QFile::exists(lock_path({})));
    QProcess* next = start();
    EXPECT_TRUE(holds_lock(next));
}

TEST_F(ProgramTest, LogFileIsEmptiedOnlyOverTheLimit) {
    struct Case {
        qint64 existing_size;  // -1: no file, no data folder
        bool kept;
    };
    for (const Case c : {Case{-1, false}, Case{2'000'000, true}, Case{2'000'001, false}}) {
        QDir(data_dir()).removeRecursively();
        if (c.existing_size >= 0) {
            ASSERT_TRUE(QDir().mkpath(data_dir()));
            QFile f(log_path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(c.existing_size, 'x'));
        }
        EXPECT_EQ(run({"--selftest"}), 1);
        const QByteArray text = log_text();
        const QByteArray fresh = text.mid(c.kept ? c.existing_size : 0);
        EXPECT_EQ(text.size() - fresh.size(), c.kept ? c.existing_size : 0) << c.existing_size;
        EXPECT_TRUE(fresh.startsWith("\n=== sorvane2 launched ")) << c.existing_size << fresh.left(80).constData();
        EXPECT_EQ(banner_count(), 1) << c.existing_size;
    }
}

TEST_F(ProgramTest, SelftestRunsInsteadOfTheGui) {
    write_config(R"({"theme": "light"})");
    const QByteArray config = sorvane::testing::read_file(data_dir() + "/config.json");
    // The report of each run: the lines after its banner.
    const auto report = [&](const QStringList& args) {
        const int before = int(log_text().size());
        EXPECT_EQ(run(args), 1) << args.join(' ').toStdString();
        QStringList lines = QString::fromUtf8(log_text().mid(before)).split('\n');
        EXPECT_TRUE(lines.size() > 2 && lines[1].startsWith("=== sorvane2 launched ")) << lines.join('\n').toStdString();
        return lines.mid(2);
    };
    const QStringList plain = report({"--selftest"});
    // 23 result lines and the summary; some of what a full build needs is absent here.
    ASSERT_EQ(plain.size(), 25) << plain.join('\n').toStdString();
    EXPECT_EQ(plain.last(), "");
    int failed = 0;
    for (int i = 0; i < 23; ++i) {
        EXPECT_TRUE(plain[i].startsWith("PASS ") || plain[i].startsWith("FAIL ")) << plain[i].toStdString();
        failed += plain[i].startsWith("FAIL ") ? 1 : 0;
    }
    EXPECT_GT(failed, 0);
    EXPECT_EQ(plain[23], QString("SELFTEST FAILED %1 of 23").arg(failed));
    EXPECT_TRUE(plain[18].startsWith("PASS login: offline start vs. ended login (")) << plain[18].toStdString();
    // Passed or not here, each check keeps its place in the report.
    EXPECT_TRUE(plain[1].mid(5).startsWith("reference data files (")) << plain[1].toStdString();
    EXPECT_TRUE(plain[20].mid(5).startsWith("installed add-ons load (")) << plain[20].toStdString();

    // "-v" before or after the switch: passed lines and the summary stay as
    // they were, a failed one goes on with its report.
    const auto without_time = [](QString line) { return line.remove(QRegularExpression(R"( \(\d+\.\ds\))")); };
    for (const QStringList& args : {QStringList{"-v", "--selftest"}, QStringList{"--selftest", "-v"}}) {
        const QStringList verbose = report(args);
        int at = 0;
        for (int i = 0; i < 24; ++i) {
            ASSERT_LT(at, verbose.size());
            EXPECT_EQ(without_time(verbose[at]), without_time(plain[i])) << args.join(' ').toStdString();
            ++at;
            if (plain[i].startsWith("FAIL ")) {
                // The report ends with the error's kind and message, as the line has them.
                const QString kind_message = plain[i].mid(plain[i].indexOf(" -- ") + 4);
                while (at < verbose.size() && verbose[at] != kind_message) ++at;
                ASSERT_LT(at, verbose.size()) << "no report for " << plain[i].toStdString();
                ++at;
            }
        }
        EXPECT_EQ(at, verbose.size() - 1);
    }
    EXPECT_EQ(banner_count(), 3);
    // No instance check was made, and the settings file was not touched.
    EXPECT_FALSE(QFile::exists(lock_path({})));
    EXPECT_EQ(sorvane::testing::read_file(data_dir() + "/config.json"), config);
}

TEST_F(ProgramTest, StartUpFailureIsLoggedWithExitOne) {
    // The data folder's place is taken by a file: log.txt can't be opened.
    ASSERT_TRUE(QDir().mkpath(root.filePath("appdata")));
    QFile blocker(data_dir());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcess* p = start();
    ASSERT_TRUE(p->waitForFinished(kWaitMs));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 1);
    EXPECT_TRUE(p->readAllStandardError().contains("data folder"));
}

TEST_F(ProgramTest, NoSystemTrayShowsTheMessageAndEndsWithOne) {
    sorvane::testing::X11Desk desk(false);
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    display = desk.display();
    QProcess* p = start();
    const quint32 box = wait_for_window(desk, false);
    ASSERT_NE(box, 0u);
    EXPECT_EQ(desk.title(box), "sorvane2");
    desk.close_window(box);
    ASSERT_TRUE(p->waitForFinished(kWaitMs));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 1);
    EXPECT_EQ(dashboard.request_count(), 0);
}

TEST_F(ProgramTest, WithATrayItStartsToReadyAndASecondLaunchEndsWithZero) {
    sorvane::testing::X11Desk desk(true);
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    display = desk.display();
    dashboard.route("GET", "/api/desktop/me",
                    sorvane::testing::FakeResponse::json(R"({"email":"learner@example.com"})"));
    write_config(R"({"desktop_auth_token": "token-1"})");

    QProcess* first = start();
    ASSERT_NE(wait_for_window(desk, true), 0u) << "no Ready balloon";  // Qt's own balloon on an XEmbed tray
    EXPECT_EQ(desk.find_window("sorvane2", false), 0u);                // no dialog, no message box
    ASSERT_EQ(dashboard.request_count(), 1);
    EXPECT_EQ(dashboard.requests().front().headers.value("authorization"), "Bearer token-1");
    EXPECT_TRUE(config_bytes().contains("learner@example.com"));  // the online profile was stored

    EXPECT_EQ(run(), 0);
    EXPECT_EQ(first->state(), QProcess::Running);
    EXPECT_EQ(dashboard.request_count(), 1);  // the second launch asked nobody
}

TEST_F(ProgramTest, DeclinedLoginEndsWithZeroAndWritesNothing) {
    sorvane::testing::X11Desk desk(true);
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    display = desk.display();
    // The dashboard says the stored login has ended: a login is required.
    dashboard.route("GET", "/api/desktop/me", sorvane::testing::FakeResponse::json(R"({"error":"expired"})", 401));
    write_config(R"({"desktop_auth_token": "old-token"})");
    const QByteArray before = config_bytes();

    QProcess* p = start();
    const quint32 dialog = wait_for_window(desk, false);
    ASSERT_NE(dialog, 0u);
    EXPECT_TRUE(desk.title(dialog).contains("Log In")) << desk.title(dialog).toStdString();
    desk.close_window(dialog);
    ASSERT_TRUE(p->waitForFinished(kWaitMs));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    EXPECT_EQ(config_bytes(), before);
    EXPECT_EQ(desk.find_window("sorvane2", true), 0u);  // no Ready balloon was ever shown
}

TEST_F(ProgramTest, CopiedJapaneseTextOpensALookupPopupByTheCursor) {
    sorvane::testing::X11Desk desk(true);
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    display = desk.display();
    dashboard.route("GET", "/api/desktop/me",
                    sorvane::testing::FakeResponse::json(R"({"email":"learner@example.com"})"));
    write_config(R"({"desktop_auth_token": "token-1"})");

    start();
    const quint32 ready = wait_for_window(desk, true);
    ASSERT_NE(ready, 0u) << "no Ready balloon";
    desk.move_pointer(QPoint(300, 200));

    // Another program copies a sentence. With no DeepL key set, the shell
    // says so in a new balloon, and the popup opens all the same.
    copy_elsewhere(QString::fromUtf8("友達がプレゼントをくれた。"));

    quint32 warning = 0;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            warning = desk.find_window("sorvane2", true);
            return warning != 0 && warning != ready;
        },
        kWaitMs))
        << "no balloon after the copy";
    const quint32 popup = wait_for_window(desk, false);
    ASSERT_NE(popup, 0u) << "no lookup popup";
    // By the cursor, moved by the default offsets.
    EXPECT_EQ(desk.geometry(popup).topLeft(), QPoint(320, 220));
}

TEST_F(ProgramTest, QuitFromTheTrayMenuEndsTheProgramWithAPopupOpen) {
    sorvane::testing::X11Desk desk(true);
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    QProcess* first = start_logged_in(desk);
    ASSERT_NE(first, nullptr);
    desk.move_pointer(QPoint(300, 200));
    copy_elsewhere(QString::fromUtf8("友達がプレゼントをくれた。"));
    ASSERT_NE(wait_for_window(desk, false), 0u) << "no lookup popup";

    // "Quit" is the tray menu's last entry.
    const quint32 menu = open_tray_menu(desk, first);
    ASSERT_NE(menu, 0u) << "no tray menu";
    const QRect menu_rect = desk.geometry(menu);
    desk.click(QPoint(menu_rect.center().x(), menu_rect.bottom() - 10), 1);

    const bool ended = first->waitForFinished(kWaitMs);
    if (!ended) desk.grab().save(root.filePath("quit.png"));
    ASSERT_TRUE(ended) << "still running after Quit";
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);

    // The lock went with it: the next start comes up in the tray.
    QProcess* next = start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return desk.find_window("sorvane2", true, next->processId()) != 0; }, kWaitMs))
        << "the next start shows no Ready balloon";
    EXPECT_NE(desk.find_embedded_window("sorvane2"), 0u);
    EXPECT_EQ(next->state(), QProcess::Running);
}

TEST_F(ProgramTest, SecondLaunchKeepsItsBalloonUpLongEnoughToRead) {
    sorvane::testing::X11Desk desk(true);
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    ASSERT_NE(start_logged_in(desk), nullptr);

    QProcess* second = start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.find_window("sorvane2", true, second->processId()) != 0; }, kWaitMs))
        << "no already-running balloon";
    // The balloon may be put up again once the icon is embedded: the span
    // from its first to its last sighting counts, short gaps aside.
    QElapsedTimer clock;
    clock.start();
    qint64 last_seen = 0;
    while (clock.elapsed() - last_seen < 1000 && clock.elapsed() < kWaitMs) {
        if (desk.find_window("sorvane2", true, second->processId()) != 0) last_seen = clock.elapsed();
        QTest::qWait(50);
    }
    EXPECT_GE(last_seen, 3000);
    ASSERT_TRUE(second->state() == QProcess::NotRunning || second->waitForFinished(kWaitMs));
    EXPECT_EQ(second->exitCode(), 0);
}

namespace {

// Keysyms used below.
constexpr quint32 kControl = 0xffe3, kAlt = 0xffe9;

// Saves the whole screen, once it holds still, to the build folder, for a
// person to look at.
void save_shot(const sorvane::testing::X11Desk& desk, const QString& name) {
    QDir().mkpath(QStringLiteral(SORVANE_SCREENSHOTS));
    sorvane::testing::still_grab(desk).save(QStringLiteral(SORVANE_SCREENSHOTS "/overlay-") + name + ".png");
}

}  // namespace

TEST_F(ProgramTest, LiveOverlayAttachesToAProgramAndFollowsIt) {
    sorvane::testing::X11Desk desk({.tray = true, .window_manager = true, .compositor = true});
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    QProcess* app = start_logged_in(desk);
    ASSERT_NE(app, nullptr);

    // The program to attach to, and another one to switch to.
    // Started first, so it is the first window of its program.
    const auto [reader_process, reader] = start_text_window(desk);
    const auto [other_process, other] = start_text_window(desk, {"別の窓", "700", "500", "400", "200"});
    ASSERT_NE(reader, 0u);
    ASSERT_NE(other, 0u);
    desk.activate(reader);

    // "OCR Capture: Live Mode" in the tray menu: the tenth entry, after one
    // separator (entries 26 px high, separators 9 px, 17 px to the first
    // entry's middle).
    const quint32 menu = open_tray_menu(desk, app);
    ASSERT_NE(menu, 0u) << "no tray menu";
    save_shot(desk, "01-menu");
    const QRect menu_rect = desk.geometry(menu);
    desk.click(QPoint(menu_rect.center().x(), menu_rect.top() + 17 + 26 * 9 + 9), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return config_bytes().contains(R"("click_lookup_freeze_mode": "live")"); },
                                kWaitMs))
        << "Live Mode was not checked";

    // Ctrl+Alt+L opens the live overlay over the whole screen.
    auto overlay_window = [&]() -> quint32 {
        for (quint32 w : desk.find_windows("sorvane2", false, app->processId()))
            if (desk.geometry(w).width() >= 300 && desk.title(w) != "Attach to Window") return w;
        return 0;
    };
    desk.activate(reader);
    ASSERT_TRUE(desk.press_keys({kControl, kAlt, 'l'}));
    quint32 overlay = 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (overlay = overlay_window()) != 0; }, kWaitMs)) << "no overlay";
    save_shot(desk, "02-overlay");
    EXPECT_EQ(desk.geometry(overlay), QRect(0, 0, 1280, 800));

    // "Attach to Window" is the third button of the toolbar: dark buttons
    // on the grey desk, 8 px apart, read above their labels (a disabled
    // button's muted label is as grey as the desk).
    // Read until the toolbar is drawn: a loaded machine paints late.
    QList<std::pair<int, int>> buttons;  // first and last column
    const auto read_buttons = [&] {
        buttons.clear();
        const QImage row_shot = desk.grab();
        int grey_run = 100;
        for (int x = 0; x < 900; ++x) {
            const QColor c = row_shot.pixelColor(x, 20);
            const bool grey = std::abs(c.red() - c.green()) < 8 && c.red() > 100 && c.red() < 180;
            if (grey) {
                ++grey_run;
                continue;
            }
            if (grey_run >= 5) buttons.append({x, x});
            if (!buttons.isEmpty()) buttons.last().second = x;
            grey_run = 0;
        }
        // The overlay's dashed frame is no button.
        buttons.removeIf([](const std::pair<int, int>& run) { return run.second - run.first < 20; });
        return buttons.size() >= 3;
    };
    (void)QTest::qWaitFor(read_buttons, kWaitMs);
    ASSERT_GE(buttons.size(), 3) << "toolbar not found";
    desk.click(QPoint((buttons[2].first + buttons[2].second) / 2, 30), 1);
    quint32 picker = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (quint32 w : desk.find_windows("sorvane2", false, app->processId()))
                if (desk.title(w) == "Attach to Window") picker = w;
            return picker != 0;
        },
        kWaitMs))
        << "no window picker";
    // The list is filtered by what is typed; the click below lands once it
    // has been redrawn.
    ASSERT_TRUE(sorvane::testing::focused(desk, picker)) << "the picker never had the keyboard";
    const QRect picker_rect = desk.geometry(picker);
    const QImage unfiltered = sorvane::testing::still_grab(desk, picker_rect);
    desk.type_text("reader");
    ASSERT_TRUE(sorvane::testing::changes_from(desk, picker_rect, unfiltered, sorvane::testing::kClearChange))
        << "typing changed nothing";
    save_shot(desk, "03-picker");
    // A double click on the first "Reader" row, under the whole-screen one.
    const QPoint row = desk.geometry(picker).topLeft() + QPoint(100, 90);
    desk.click(row, 1);
    desk.click(row, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return config_bytes().contains(R"("click_lookup_attached_process": "text_window")"); },
                                kWaitMs))
        << "not attached";

    // The overlay covers the program while it is the active one.
    desk.activate(reader);
    const QRect reader_rect = desk.geometry(reader);
    EXPECT_TRUE(QTest::qWaitFor([&] { return desk.geometry(overlay_window()) == reader_rect; }, kWaitMs))
        << desk.geometry(overlay_window()).x() << "," << desk.geometry(overlay_window()).y();
    save_shot(desk, "04-attached");

    // ... follows it when it moves,
    desk.move_window(reader, QPoint(60, 380));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return desk.geometry(reader) != reader_rect && desk.geometry(overlay_window()) == desk.geometry(reader); },
        kWaitMs));
    save_shot(desk, "05-moved");

    // ... hides while another program is active, also one of the same name,
    desk.activate(other);
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay_window() == 0; }, kWaitMs)) << "still shown";
    save_shot(desk, "06-away");

    // ... and comes back with it.
    desk.activate(reader);
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay_window() != 0; }, kWaitMs)) << "not shown again";
    save_shot(desk, "07-back");

    // Ctrl+Alt+L closes it, as the user's own cancel: the program is forgotten.
    ASSERT_TRUE(desk.press_keys({kControl, kAlt, 'l'}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return overlay_window() == 0; }, kWaitMs)) << "not closed";
    EXPECT_TRUE(QTest::qWaitFor([&] { return config_bytes().contains(R"("click_lookup_attached_process": "")"); },
                                kWaitMs));
    save_shot(desk, "08-closed");
    EXPECT_EQ(app->state(), QProcess::Running);
}
