#include "app/main.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include "account/login_gate.h"
#include "app/tray_controller.h"
#include "core/config.h"
#include "core/paths.h"
#include "ui/theme.h"
#include "support/fake_http_server.h"
#include "support/qt_printers.h"

namespace app = sorvane::app;
using sorvane::core::Config;
using sorvane::testing::FakeHttpServer;
using sorvane::testing::FakeResponse;

namespace {

bool config_written() { return QFile::exists(sorvane::core::config_path()); }

QByteArray config_bytes() {
    QFile f(sorvane::core::config_path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Ends the event loop once the tray controller has applied the configured
// theme (an earlier quit would be eaten by the account check's own loop).
// The watch belongs to `owner`, so one left waiting ends with its test.
void quit_when_theme_is(QObject* owner, const QString& mode) {
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, [timer, mode] {
        if (sorvane::ui::theme::detail::mode() != mode) return;
        timer->stop();
        timer->deleteLater();
        QCoreApplication::quit();
    });
    timer->start(10);
}

// Runs `act` on the modal window once one is up; the watch belongs to `owner`.
void when_modal(QObject* owner, std::function<void(QWidget*)> act) {
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start(10);
}

class MainRoutine : public ::testing::Test {
protected:
    void SetUp() override {
        // Outlives the lock, which is let go only when the process ends.
        static QTemporaryDir runtime;
        ASSERT_TRUE(runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    }

    int run_main(const app::MainOptions& options) {
        int argc = 1;
        char name[] = "sorvane2";
        char* argv[] = {name, nullptr};
        return app::main(argc, argv, options);
    }

    static app::MainOptions with_tray() {
        app::MainOptions o;
        o.tray_available = [] { return true; };
        return o;
    }

    // With a tray and a declined login; the question about unusable
    // settings is answered `start_over` and recorded in `asked`.
    static app::MainOptions asking_settings(bool start_over, std::vector<app::SettingsTrouble>& asked) {
        app::MainOptions o = with_tray();
        app::LoginStep declined;
        declined.resolve = [](Config&) -> std::optional<app::Profile> { return std::nullopt; };
        declined.ask = [](Config&) -> std::optional<app::Profile> { return std::nullopt; };
        o.login = declined;
        o.start_over_unusable_settings = [start_over, &asked](const app::SettingsTrouble& trouble) {
            asked.push_back(trouble);
            return start_over;
        };
        return o;
    }

    // The stored settings are the defaults throughout; the pairing code is
    // new and random.
    static void expect_default_settings() {
        sorvane::core::Json started = Config::load().to_json(), defaults = Config().to_json();
        started.erase("web_extension_token");
        defaults.erase("web_extension_token");
        EXPECT_EQ(started, defaults);
    }

    // Owns the test's watches: a watch whose window never came must not
    // fire in a later test with references into this one.
    QObject watches;
};

}  // namespace

TEST_F(MainRoutine, NoSystemTrayShowsTheMessageAndEndsWithOne) {
    QString title, text;
    when_modal(&watches, [&](QWidget* w) {
        title = w->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(w)) text = box->text();
        w->close();
    });
    EXPECT_EQ(run_main({}), 1);  // offscreen has no tray
    EXPECT_EQ(title, "sorvane2");
    EXPECT_EQ(text, "No system tray available on this system.");
    EXPECT_FALSE(config_written());
}

TEST_F(MainRoutine, DeclinedLoginEndsWithZeroAndWritesNothing) {
    // No token stored: the account check asks for a login without any request.
    Config().save();
    const QByteArray before = config_bytes();
    FakeHttpServer dashboard;
    app::MainOptions options = with_tray();
    options.login = app::account_login_step(dashboard.base_url());
    QString decline_text;
    when_modal(&watches, [&](QWidget* w) {
        auto* dialog = qobject_cast<sorvane::account::LoginGateDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        decline_text = dialog->decline_button()->text();
        dialog->decline_button()->click();
    });
    EXPECT_EQ(run_main(options), 0);
    EXPECT_EQ(decline_text, "Quit");
    EXPECT_EQ(config_bytes(), before);
    EXPECT_EQ(dashboard.requests().size(), 0);
}

TEST_F(MainRoutine, ProfileFromTheDashboardSkipsTheDialog) {
    FakeHttpServer dashboard;
    dashboard.route("GET", "/api/desktop/me",
                    [](const auto&) { return FakeResponse::json(R"({"email":"learner@example.com","plan":"pro"})"); });
    Config cfg;
    cfg.desktop_auth_token = "token-1";
    cfg.theme = "light";
    cfg.save();

    app::MainOptions options = with_tray();
    options.login = app::account_login_step(dashboard.base_url());
    bool dialog_seen = false;
    when_modal(&watches, [&](QWidget* w) {
        dialog_seen = true;
        w->close();
    });
    quit_when_theme_is(&watches, "light");
    EXPECT_EQ(run_main(options), 0);
    EXPECT_FALSE(dialog_seen);
    ASSERT_EQ(dashboard.requests().size(), 1);
    EXPECT_EQ(dashboard.requests().front().headers.value("authorization"), "Bearer token-1");
    EXPECT_EQ(Config::load().desktop_profile_cache.value("email", std::string()), "learner@example.com");
}

TEST_F(MainRoutine, AcceptedLoginIsStoredBeforeTheTrayControllerStarts) {
    Config light;
    light.theme = "light";
    light.save();

    app::MainOptions options = with_tray();
    app::LoginStep step;
    step.resolve = [](Config&) -> std::optional<app::Profile> { return std::nullopt; };
    QString mode_during_login;
    step.ask = [&](Config& cfg) -> std::optional<app::Profile> {
        // The login dialog at start keeps the dark style whatever is configured.
        mode_during_login = sorvane::ui::theme::detail::mode();
        cfg.desktop_auth_token = "new-token";
        cfg.save();
        return app::Profile{{"email", "learner@example.com"}};
    };
    step.remember = [](Config& cfg, const app::Profile& profile) {
        cfg.desktop_profile_cache = profile;
        cfg.save();
    };
    options.login = step;
    quit_when_theme_is(&watches, "light");
    EXPECT_EQ(run_main(options), 0);
    EXPECT_EQ(mode_during_login, "dark");
    const Config stored = Config::load();
    EXPECT_EQ(stored.desktop_auth_token, "new-token");
    EXPECT_EQ(stored.desktop_profile_cache.value("email", std::string()), "learner@example.com");
}

// A damaged settings file no longer ends the start silently: the user is
// told which file and chooses to quit (nothing changes) or to start with
// defaults (the damaged copy is kept beside them).
TEST_F(MainRoutine, DamagedSettingsAskToQuitOrStartWithDefaults) {
    const QByteArray damaged[] = {
        "",
        "{\"theme\": \"li",
        QByteArray("\x00\x01\x02\xff\xfe", 5),
        QByteArray("\xff\xfe{\x00}\x00", 6),
        "[1, 2]",
        "1e400",
        "{\"popup_offset_x\": 1e400}",
    };
    const QDir folder = QFileInfo(sorvane::core::config_path()).absoluteDir();
    const QStringList aside_pattern{QStringLiteral("config.json.damaged-*")};
    for (const QByteArray& text : damaged) {
        SCOPED_TRACE(text.toStdString());
        for (const QString& old : folder.entryList(aside_pattern, QDir::Files)) QFile::remove(folder.filePath(old));
        for (const bool start_over : {false, true}) {
            ASSERT_TRUE(folder.mkpath("."));
            QFile f(sorvane::core::config_path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
            f.close();
            std::vector<app::SettingsTrouble> asked;
            EXPECT_EQ(run_main(asking_settings(start_over, asked)), 0);
            ASSERT_EQ(asked.size(), 1);
            EXPECT_EQ(asked[0].path, sorvane::core::config_path());
            EXPECT_TRUE(asked[0].problem.startsWith("Settings file is damaged: ")) << asked[0].problem.toStdString();
            EXPECT_TRUE(asked[0].damaged);
            EXPECT_TRUE(asked[0].can_start_over);
            const QStringList aside = folder.entryList(aside_pattern, QDir::Files);
            if (!start_over) {
                EXPECT_EQ(config_bytes(), text);
                EXPECT_TRUE(aside.isEmpty());
                continue;
            }
            ASSERT_EQ(aside.size(), 1);
            QFile kept(folder.filePath(aside[0]));
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), text);
            expect_default_settings();
        }
    }
}

// A settings file that cannot be read (here a folder in its place) is no
// silent end either: the same question. Quitting changes nothing; starting
// over keeps what was there beside the defaults.
TEST_F(MainRoutine, UnreadableSettingsAskToQuitOrStartWithDefaults) {
    const QString path = sorvane::core::config_path();
    const QDir data(sorvane::core::app_dir());
    for (const bool start_over : {false, true}) {
        SCOPED_TRACE(start_over ? "start over" : "quit");
        QDir(data).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(path));
        QFile inside(path + "/kept.txt");
        ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
        inside.write("mine");
        inside.close();
        std::vector<app::SettingsTrouble> asked;
        EXPECT_EQ(run_main(asking_settings(start_over, asked)), 0);
        ASSERT_EQ(asked.size(), 1);
        EXPECT_EQ(asked[0].path, path);
        EXPECT_TRUE(asked[0].problem.startsWith("Could not read settings: ")) << asked[0].problem.toStdString();
        EXPECT_FALSE(asked[0].damaged);
        EXPECT_TRUE(asked[0].can_start_over);
        const QStringList aside = data.entryList({QStringLiteral("config.json.damaged-*")}, QDir::Dirs);
        if (!start_over) {
            EXPECT_TRUE(QFile::exists(path + "/kept.txt"));
            EXPECT_TRUE(aside.isEmpty());
            continue;
        }
        ASSERT_EQ(aside.size(), 1);
        EXPECT_TRUE(QFile::exists(data.filePath(aside[0]) + "/kept.txt"));
        expect_default_settings();
    }
}

// The dialog itself names the file and starts over on its default button;
// a file that cannot be moved aside is offered only "Quit".
TEST_F(MainRoutine, TheSettingsDialogNamesTheFileAndOffersWhatCanBeDone) {
    struct Case {
        bool damaged, movable;
        const char* press;
        const char* headline;
        QStringList buttons;
    } cases[] = {
        {true, true, "Start with Defaults", "is damaged and cannot be used", {"Start with Defaults", "Quit"}},
        {true, true, "Quit", "is damaged and cannot be used", {"Start with Defaults", "Quit"}},
        {false, true, "Start with Defaults", "cannot be read", {"Start with Defaults", "Quit"}},
        {false, false, "Quit", "cannot be read", {"Quit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.headline) + ", " + c.press + (c.movable ? "" : ", not movable"));
        QString text;
        QStringList buttons;
        QString default_button;
        when_modal(&watches, [&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            text = box->text();
            for (QAbstractButton* button : box->buttons()) buttons << button->text();
            if (box->defaultButton()) default_button = box->defaultButton()->text();
            for (QAbstractButton* button : box->buttons())
                if (button->text() == c.press) button->click();
        });
        const app::SettingsTrouble trouble{"/data/config.json", "Could not read: x", c.damaged, c.movable};
        EXPECT_EQ(app::detail::ask_start_over_unusable_settings(trouble), QString(c.press) == "Start with Defaults");
        EXPECT_TRUE(text.contains("/data/config.json " + QString(c.headline))) << text.toStdString();
        EXPECT_TRUE(text.contains("Could not read: x")) << text.toStdString();
        EXPECT_EQ(default_button, c.buttons.first());
        QStringList expected = c.buttons;
        expected.sort();
        buttons.sort();
        EXPECT_EQ(buttons, expected);
    }
}

TEST(TrayIcon, BlueSquareWithTheKana) {
    const QImage image = app::make_tray_icon().pixmap(64, 64).toImage();
    ASSERT_EQ(image.size(), QSize(64, 64));
    EXPECT_EQ(image.pixelColor(1, 1), QColor("#3a6ea5"));
    int white = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) white += image.pixelColor(x, y).lightness() > 200;
    EXPECT_GT(white, 50);  // the glyph is drawn
}
