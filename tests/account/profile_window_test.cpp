/*
 * Builds real profile windows and checks the texts, note, size and links they end up with. Profile
 * JSON goes in through the constructor or `update_profile`, and the results are read back from the
 * window's accessors and its child widgets. Lambdas stand in for the title bar call and the URL
 * opener, so a test can record what the window asked for or decide the outcome. The time zone, the
 * application's style sheet and the title bar hook are shared by the whole process, so the code
 * that changes them also puts them back or clears them.
 */
#include "account/profile_window.h"
#include "account/address_fallback.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <ctime>
#include <functional>

#include "core/config.h"
#include "support/drawn_contrast.h"
#include "ui/theme.h"
#include "support/qt_printers.h"

using sorvane::account::Profile;
using sorvane::account::ProfileWindow;
using sorvane::core::Config;

namespace {

// The note's text is start + date part + end. The date part brings its own leading space and the
// end its own full stop, so an empty date part still gives a well-formed sentence.
const QString kOfflineStart = "Offline — these details are the last ones saved";
const QString kOfflineEnd = ". sorvane2 can't reach your account right now and will reconnect automatically.";

// Local time one hour ahead of UTC, with no daylight saving.
class ProfileWindowTest : public ::testing::Test {
protected:
    // `qgetenv` returns an empty array both for an unset and for an empty variable, so `had_tz_`
    // keeps the two apart for `TearDown`.
    void SetUp() override {
        old_tz_ = qgetenv("TZ");
        had_tz_ = qEnvironmentVariableIsSet("TZ");
        // POSIX counts zone offsets westward, so minus one means an hour east of UTC: 13:07 UTC
        // reads as 14:07 local time.
        qputenv("TZ", "XXX-1");
        tzset();
    }
    void TearDown() override {
        if (had_tz_)
            qputenv("TZ", old_tz_);
        else
            qunsetenv("TZ");
        // The C library keeps the zone it last read, so it has to read the restored variable
        // again.
        tzset();
    }

    // Matches the whole visible text, case included, and returns null when no button has it.
    QPushButton* button(ProfileWindow& w, const QString& text) {
        for (QPushButton* b : w.findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }

    Config cfg;

private:
    QByteArray old_tz_;
    bool had_tz_ = false;
};

TEST_F(ProfileWindowTest, Rows) {
    struct Case {
        Profile profile;
        QString username, display_name, email, public_id;
    };
    // A missing, null or empty name shows as "(not set)", while a missing email or id leaves its
    // row blank. The id may be a number or a string: 1234 becomes "1234", but 0 counts as no id.
    const std::vector<Case> cases = {
        {{{"username", "kana"}, {"display_name", "Kana S."}, {"email", "k@example.org"}, {"public_id", 1234}},
         "kana",
         "Kana S.",
         "k@example.org",
         "1234"},
        {Profile::object(), "(not set)", "(not set)", "", ""},
        {{{"username", ""}, {"display_name", ""}, {"public_id", 0}}, "(not set)", "(not set)", "", ""},
        {{{"username", nullptr}, {"public_id", "u-77"}}, "(not set)", "(not set)", "", "u-77"},
        {{{"public_id", ""}}, "(not set)", "(not set)", "", ""},
    };
    // One window takes the cases in turn, so a row must also lose its old text: the empty second
    // profile has to clear "kana" left by the first.
    ProfileWindow w(cfg, Profile::object());
    for (const auto& c : cases) {
        w.update_profile(c.profile);
        const std::string name = c.profile.dump();
        EXPECT_EQ(w.username_text(), c.username) << name;
        EXPECT_EQ(w.display_name_text(), c.display_name) << name;
        EXPECT_EQ(w.email_text(), c.email) << name;
        EXPECT_EQ(w.public_id_text(), c.public_id) << name;
    }
}

// The dashboard's values are data, never markup for the window.
TEST_F(ProfileWindowTest, MarkupInTheProfileShowsAsItsCharacters) {
    const QString markup = "<b>kana</b>";
    ProfileWindow w(cfg, {{"username", "<b>kana</b>"},
                          {"display_name", "<b>kana</b>"},
                          {"email", "<b>kana</b>"},
                          {"public_id", "<b>kana</b>"}});
    int shown = 0;
    for (QLabel* label : w.findChildren<QLabel*>()) {
        if (label->text() != markup) continue;
        ++shown;
        // QLabel's default format guesses from the content and would draw this text as bold.
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
    }
    // Without this count the loop would also pass if no label held the markup at all.
    EXPECT_EQ(shown, 4);
}

TEST_F(ProfileWindowTest, OfflineNote) {
    struct Case {
        Profile profile;
        bool shown;
        QString date_part;
    };
    // Seconds are cut off, not rounded: 13:07:59.25 UTC still gives 14:07. An empty or unreadable
    // stamp drops only the date, and a stamp alone does not bring up the note when `_offline` is
    // false.
    const std::vector<Case> cases = {
        {{{"_offline", true}, {"_cached_at", "2026-03-05T13:07:00+00:00"}}, true, " as of 05 Mar 2026, 14:07"},
        {{{"_offline", true}, {"_cached_at", "2026-03-05T13:07:59.250000+00:00"}}, true, " as of 05 Mar 2026, 14:07"},
        // Without an offset the stamp is local time already.
        {{{"_offline", true}, {"_cached_at", "2026-03-05T13:07:00"}}, true, " as of 05 Mar 2026, 13:07"},
        {{{"_offline", true}}, true, ""},
        {{{"_offline", true}, {"_cached_at", ""}}, true, ""},
        {{{"_offline", true}, {"_cached_at", "last week"}}, true, ""},
        {{{"_offline", false}, {"_cached_at", "2026-03-05T13:07:00+00:00"}}, false, ""},
        {{{"username", "kana"}}, false, ""},
    };
    ProfileWindow w(cfg, Profile::object());
    for (const auto& c : cases) {
        // Each case follows a shown note, so hiding is tested as well.
        w.update_profile({{"_offline", true}});
        ASSERT_TRUE(w.offline_note_visible());
        w.update_profile(c.profile);
        const std::string name = c.profile.dump();
        EXPECT_EQ(w.offline_note_visible(), c.shown) << name;
        if (c.shown) {
            EXPECT_EQ(w.offline_text(), kOfflineStart + c.date_part + kOfflineEnd) << name;
        }
    }
}

TEST_F(ProfileWindowTest, WindowSettingsAndInitialProfile) {
    ProfileWindow w(cfg, {{"username", "kana"}, {"_offline", true}});
    EXPECT_EQ(w.windowTitle(), "sorvane2 — Profile");
    EXPECT_EQ(w.objectName(), "SorvaneDialog");
    EXPECT_EQ(w.size(), QSize(460, 420));
    EXPECT_FALSE(w.isModal());
    EXPECT_EQ(w.username_text(), "kana");
    EXPECT_TRUE(w.offline_note_visible());
    // Stops the test here on a missing button, since the next line dereferences the pointer.
    ASSERT_NE(button(w, "Manage Account"), nullptr);
    EXPECT_EQ(button(w, "Manage Account")->objectName(), "AddButton");
}

// Made in the dark theme, then switched as the shell switches (the sheet
// applied again): every text reads on the window in each theme.
TEST_F(ProfileWindowTest, TextsFollowAThemeSwitch) {
    sorvane::ui::theme::set_mode(QStringLiteral("dark"));
    qApp->setStyleSheet(sorvane::ui::theme::STYLESHEET());
    ProfileWindow w(cfg, {{"username", "kana"}, {"email", "kana@example.org"}, {"_offline", true}});
    w.show();
    ASSERT_TRUE(w.offline_note_visible());
    for (const char* mode : {"light", "dark"}) {
        SCOPED_TRACE(mode);
        // The mode has to be set before `STYLESHEET()` is called for the sheet applied next.
        sorvane::ui::theme::set_mode(QString::fromLatin1(mode));
        qApp->setStyleSheet(sorvane::ui::theme::STYLESHEET());
        for (QLabel* label : w.findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty()) continue;
            // A label's position is relative to its parent, so it is mapped to the window's
            // coordinates, in which the contrast is measured.
            const QRect on_window(label->mapTo(&w, QPoint(0, 0)), label->size());
            EXPECT_GE(sorvane::testing::drawn_contrast(w, QPoint(1, 1), on_window), 4.5) << label->text().toStdString();
        }
    }
    // The sheet belongs to the application and would otherwise stay on for later tests.
    qApp->setStyleSheet({});
}

TEST_F(ProfileWindowTest, EachShowColoursTheTitleBar) {
    QList<quintptr> coloured;
    sorvane::ui::theme::detail::set_titlebar_call(
        [&](quintptr hwnd, const QString&, bool, const std::optional<QString>&) { coloured.append(hwnd); });
    ProfileWindow w(cfg, Profile::object());
    w.show();
    w.hide();
    w.show();
    // The hook holds a reference to the local `coloured`, so it must be gone before the test
    // returns.
    sorvane::ui::theme::detail::set_titlebar_call({});
    // Two shows give two entries with the same handle; building and hiding the window add none.
    EXPECT_EQ(coloured, (QList<quintptr>{quintptr(w.winId()), quintptr(w.winId())}));
}

TEST_F(ProfileWindowTest, EveryWayOfClosingRemembersTheSize) {
    const std::vector<std::pair<const char*, std::function<void(ProfileWindow&)>>> ways = {
        {"Close button", [this](ProfileWindow& w) { button(w, "Close")->click(); }},
        {"Escape", [](ProfileWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"window close", [](ProfileWindow& w) { w.close(); }},
    };
    // Grows by 10 for each way (500, 510, 520), so a size saved by an earlier way cannot pass for
    // the current one.
    int width = 500;
    for (const auto& [name, close] : ways) {
        {
            ProfileWindow w(cfg, Profile::object());
            w.show();
            w.resize(width, 380);
            close(w);
            EXPECT_FALSE(w.isVisible()) << name;
        }
        // Loaded afresh instead of reading `cfg`, so the size must really have been saved.
        Config reloaded = Config::load();
        EXPECT_EQ(reloaded.window_geometry.value("profile"), QSize(width, 380)) << name;
        ProfileWindow again(reloaded, Profile::object());
        EXPECT_EQ(again.size(), QSize(width, 380)) << name;
        width += 10;
    }
}

TEST_F(ProfileWindowTest, ManageAccountOpensTheSettingsPage) {
    QList<QUrl> opened;
    ProfileWindow w(cfg, Profile::object());
    // Both trailing slashes must go before the page is appended, giving `/app/settings`.
    w.set_dashboard_url("https://dash.invalid/app//");
    // Returning true reports a successful opening, which keeps the address fallback hidden.
    w.set_url_opener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    w.show();
    button(w, "Manage Account")->click();
    EXPECT_EQ(opened, QList<QUrl>{QUrl("https://dash.invalid/app/settings")});
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.address_fallback()->isHidden());
}

TEST_F(ProfileWindowTest, WithoutABrowserManageAccountShowsTheAddress) {
    ProfileWindow w(cfg, Profile::object());
    w.set_dashboard_url("https://dash.invalid/app/");
    // Returning false plays a system where no browser opens, so the window must offer the address
    // itself.
    w.set_url_opener([](const QUrl&) { return false; });
    w.show();
    EXPECT_TRUE(w.address_fallback()->isHidden());
    button(w, "Manage Account")->click();
    EXPECT_FALSE(w.address_fallback()->isHidden());
    EXPECT_TRUE(w.address_fallback()->note()->text().startsWith("No browser could be opened"));
    EXPECT_EQ(w.address_fallback()->address()->text(), "https://dash.invalid/app/settings");
    EXPECT_TRUE(w.address_fallback()->address()->isReadOnly());
    w.address_fallback()->copy_button()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://dash.invalid/app/settings");
}

}  // namespace
