// Data files the program cannot use, on Xvfb: a dictionary file that is
// empty, of another program or a folder, and a folder where the settings file
// should be. Every window still opens and says what is wrong, and nothing is
// deleted. Screenshots land in the build folder.
#include "program_fixture.h"
#include "support/qt_printers.h"
#include "support/unusable_files.h"

namespace {

using sorvane::testing::kWaitMs;
using sorvane::testing::X11Desk;

// X keysyms.
constexpr quint32 kCtrl = 0xffe3, kAlt = 0xffe9, kTab = 0xff09, kReturn = 0xff0d, kEscape = 0xff1b;

// The search box of the 420×680 Dictionary window, relative to it.
constexpr QPoint kSearchBox(150, 70);

class OddFilesOnDesk : public sorvane::testing::ProgramTest {
protected:
    quint32 wait_for_titled(const X11Desk& desk, QProcess* p, const QString& title) {
        quint32 found = 0;
        (void)QTest::qWaitFor([&] { return (found = find_titled(desk, p, title)) != 0; }, kWaitMs);
        return found;
    }

    void screenshot(const X11Desk& desk, quint32 window, const QString& name) {
        QDir().mkpath(QStringLiteral(SORVANE_SCREENSHOTS));
        sorvane::testing::still_grab(desk, desk.geometry(window)).save(QStringLiteral(SORVANE_SCREENSHOTS "/") + name);
    }
};

}  // namespace

TEST_F(OddFilesOnDesk, AnUnusableDictionaryFileStillOpensTheDictionaryAndIsNamed) {
    // An installation folder with the data of the source tree but for the
    // dictionary file.
    QTemporaryDir install;
    ASSERT_TRUE(install.isValid());
    ASSERT_TRUE(QDir(install.path()).mkpath("data/dict"));
    ASSERT_TRUE(QFile::link(QStringLiteral(SORVANE_SOURCE_ROOT "/assets"), install.filePath("assets")));
    for (const QFileInfo& entry :
         QDir(QStringLiteral(SORVANE_SOURCE_ROOT "/data")).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (entry.fileName() != "dict") {
            ASSERT_TRUE(QFile::link(entry.absoluteFilePath(), install.filePath("data/" + entry.fileName())));
        }
    const QString db = install.filePath("data/dict/jamdict.db");
    program_path = QStringLiteral(SORVANE2_TEST_PROGRAM);
    extra_env.insert("SORVANE2_TEST_APP_ROOT", install.path());

    const auto& kinds = sorvane::testing::unusable_database_files();
    for (const char* kind : {"empty (0 bytes)", "another program's database", "a folder"}) {
        SCOPED_TRACE(kind);
        const auto bad = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return QString(k.kind) == kind; });
        ASSERT_NE(bad, kinds.end());
        sorvane::testing::remove_unusable_file(db);
        ASSERT_TRUE(bad->make(db));
        QDir(data_dir()).removeRecursively();

        X11Desk desk(true);
        ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
        QProcess* p = start_logged_in(desk, R"({"desktop_auth_token": "token-1", "auto_popup_enabled": false})");
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(desk.press_keys({kCtrl, kAlt, 'j'}));
        const quint32 dictionary = wait_for_titled(desk, p, "Sorvane Dictionary");
        ASSERT_NE(dictionary, 0u) << "no Dictionary window";
        ASSERT_TRUE(sorvane::testing::focused(desk, dictionary));
        desk.click(desk.geometry(dictionary).topLeft() + kSearchBox, 1);
        copy_elsewhere(QStringLiteral("学校に行く"));
        ASSERT_TRUE(desk.press_keys({kCtrl, 'v'}));
        QTest::qWait(1000);  // the live search's pause, then the cards
        const QString name = QString(kind).section(' ', 0, 0).remove('\'');
        screenshot(desk, dictionary, "odd_dictionary_" + name + "_search.png");
        ASSERT_TRUE(desk.press_keys({kCtrl, kTab}));
        screenshot(desk, dictionary, "odd_dictionary_" + name + "_radicals.png");

        EXPECT_EQ(p->state(), QProcess::Running);
        // Told once in the log, naming the file and what is wrong with it.
        const QString log = QString::fromUtf8(log_text());
        EXPECT_EQ(log.count("Lookups find nothing until it is replaced."), 1) << log.toStdString();
        EXPECT_TRUE(log.contains("The dictionary file " + db + " " + bad->said)) << log.toStdString();
        p->kill();
        p->waitForFinished(kWaitMs);
    }
}

TEST_F(OddFilesOnDesk, AFolderInPlaceOfTheSettingsFileAsksAndKeepsIt) {
    X11Desk desk(true);
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    display = desk.display();
    const QString settings = data_dir() + "/config.json";
    ASSERT_TRUE(QDir().mkpath(settings));
    {
        QFile kept(settings + "/kept.txt");
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("mine");
    }

    // Escape quits: nothing changes.
    QProcess* first = start();
    const quint32 question = wait_for_titled(desk, first, "sorvane2");
    ASSERT_NE(question, 0u) << "no question about the settings file";
    screenshot(desk, question, "odd_settings_question.png");
    ASSERT_TRUE(sorvane::testing::focused(desk, question));
    ASSERT_TRUE(desk.press_keys({kEscape}));
    ASSERT_TRUE(first->waitForFinished(kWaitMs));
    EXPECT_EQ(first->exitCode(), 0);
    EXPECT_TRUE(QFile::exists(settings + "/kept.txt"));

    // Enter starts with defaults: the folder is kept beside them, and the
    // start goes on to the login the defaults ask for.
    QProcess* second = start();
    const quint32 again = wait_for_titled(desk, second, "sorvane2");
    ASSERT_NE(again, 0u);
    ASSERT_TRUE(sorvane::testing::focused(desk, again));
    ASSERT_TRUE(desk.press_keys({kReturn}));
    const quint32 login = wait_for_titled(desk, second, QStringLiteral("sorvane2 \u2014 Log In"));
    EXPECT_NE(login, 0u) << "the start did not go on";
    if (login) screenshot(desk, login, "odd_settings_login.png");
    EXPECT_TRUE(QFileInfo(settings).isFile());
    const QStringList aside = QDir(data_dir()).entryList({QStringLiteral("config.json.damaged-*")}, QDir::Dirs);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(data_dir() + "/" + aside[0] + "/kept.txt");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "mine");
}
