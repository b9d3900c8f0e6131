/*
 * Drives the login dialog through its buttons, with a fake HTTP server as the dashboard and a
 * recorder in place of the browser. make() connects both to a dialog, start_login() clicks and
 * returns the address that the worker asked to open, and send_callback() answers on the port named
 * in it, as the browser would. The dialog then fetches the profile and puts the token into the
 * fixture's settings, which the tests compare with the settings file. Work on the worker's thread
 * takes its time, so its results are awaited with qWaitFor, while cancelling and declining are
 * checked as soon as the click or key press returns.
 */
#include "account/login_gate.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <atomic>
#include <memory>

#include "account/address_fallback.h"
#include "core/config.h"
#include "core/paths.h"
#include "ui/theme.h"
#include "core/thread_parking.h"
#include "support/drawn_contrast.h"
#include "support/fake_http_server.h"
#include "support/qt_printers.h"

namespace acc = sorvane::account;
using sorvane::account::LoginGateDialog;
using sorvane::account::Profile;
using sorvane::core::Config;
using sorvane::testing::FakeHttpServer;
using sorvane::testing::FakeResponse;

namespace {

const QString kMePath = "/api/desktop/me";

// Login pages the dialog's workers asked to open (called on their threads).
struct OpenedPages {
    QMutex mutex;
    QList<QUrl> urls;
    std::atomic<bool> browser{true};  // whether a browser opens

    acc::UrlOpener opener() {
        // The function keeps a pointer to this object, which therefore has to outlive the workers
        // that use it. The value returned tells the worker whether a browser opened, and the
        // address is recorded either way.
        return [this](const QUrl& url) {
            QMutexLocker lock(&mutex);
            urls.append(url);
            return browser.load();
        };
    }
    int count() {
        QMutexLocker lock(&mutex);
        return int(urls.size());
    }
    QUrl last() {
        // Valid only once count() is above 0, as an empty list has no last element.
        QMutexLocker lock(&mutex);
        return urls.last();
    }
};

// Returns nothing because ASSERT_TRUE needs a void function. If it fails, only this function ends
// and the calling test goes on. After sending, the answer is read until the listener closes or
// stays silent for two seconds.
void send_callback(const QUrl& page, const QByteArray& query) {
    const auto port = quint16(QUrlQuery(page).queryItemValue("callback_port").toUInt());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write("GET /callback?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    socket.waitForBytesWritten(2000);
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(2000)) socket.readAll();
}

// Looks only at whether the file exists, so it says something about a test only if there was none
// when the test began.
bool config_saved() { return QFile::exists(sorvane::core::config_path()); }

class LoginGateTest : public ::testing::Test {
protected:
    std::unique_ptr<LoginGateDialog> make(bool mandatory = true, const QString& message = {}) {
        // The dialog writes the token into the fixture's own settings, where the tests look for
        // it, so it must not outlive the fixture.
        auto d = std::make_unique<LoginGateDialog>(cfg, nullptr, mandatory, message);
        // The address ends in a slash, so a request matches kMePath only if that slash is dropped.
        d->set_dashboard_url(server.base_url() + "/");
        // Has to be set before the first click, as the worker opens its page soon after it starts.
        d->set_url_opener(pages.opener());
        return d;
    }

    // Clicks "Log In" and waits until the worker asked for the login page.
    QUrl start_login(LoginGateDialog& d) {
        // Counted before the click, because the worker runs on its own thread and may have opened
        // its page by the time click() returns.
        const int before = pages.count();
        d.login_button()->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return pages.count() > before; }, 5000));
        return pages.last();
    }

    // A callback has to repeat this value for its token to be accepted.
    static QByteArray state_of(const QUrl& page) { return QUrlQuery(page).queryItemValue("state").toUtf8(); }

    Config cfg;
    FakeHttpServer server;
    OpenedPages pages;
};

TEST_F(LoginGateTest, TextsAndInitialState) {
    struct Case {
        bool mandatory;
        QString message, intro, decline;
    };
    // An empty message leaves the standard intro in place, any other text replaces it. A login
    // that may be put off offers "Not now" instead of "Quit".
    const std::vector<Case> cases = {
        {true, "", "Log in to your sorvane2 account to continue.", "Quit"},
        {false, "Your login has ended.", "Your login has ended.", "Not now"},
    };
    for (const auto& c : cases) {
        auto d = make(c.mandatory, c.message);
        EXPECT_EQ(d->windowTitle(), "sorvane2 — Log In");
        EXPECT_EQ(d->objectName(), "SorvaneDialog");
        EXPECT_EQ(d->minimumWidth(), 360);
        EXPECT_EQ(d->decline_button()->text(), c.decline);
        EXPECT_EQ(d->login_button()->text(), "Log In");
        EXPECT_EQ(d->login_button()->objectName(), "AddButton");
        EXPECT_EQ(d->status_text(), "");
        bool intro_found = false;
        // The label is searched for by its text among all labels, so the test doesn't depend on
        // its place in the layout.
        for (QLabel* label : d->findChildren<QLabel*>()) intro_found |= label->text() == c.intro;
        EXPECT_TRUE(intro_found) << c.intro.toStdString();
    }
}

// Made in the dark theme, then switched as the shell switches (the sheet
// applied again): every text reads on the dialog in each theme.
TEST_F(LoginGateTest, TextsFollowAThemeSwitch) {
    // The mode comes first and the sheet second, here and in the loop, since STYLESHEET() is built
    // for the mode in force when it is called.
    sorvane::ui::theme::set_mode(QStringLiteral("dark"));
    qApp->setStyleSheet(sorvane::ui::theme::STYLESHEET());
    auto d = make();
    auto* status = d->findChild<QLabel*>(QStringLiteral("MutedNote"));
    ASSERT_NE(status, nullptr);
    // The status is empty at the start, and the loop passes over empty labels, so without a text
    // it would go unchecked.
    status->setText(QStringLiteral("Opening your browser — log in there, then come back here."));
    d->show();
    // The dialog was made in the dark theme, so light comes first to make a real switch, and dark
    // then checks the way back.
    for (const char* mode : {"light", "dark"}) {
        SCOPED_TRACE(mode);
        sorvane::ui::theme::set_mode(QString::fromLatin1(mode));
        qApp->setStyleSheet(sorvane::ui::theme::STYLESHEET());
        for (QLabel* label : d->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty()) continue;
            // The label's own coordinates start at its corner, so they are mapped to the dialog,
            // which is what gets measured.
            const QRect on_dialog(label->mapTo(d.get(), QPoint(0, 0)), label->size());
            EXPECT_GE(sorvane::testing::drawn_contrast(*d, QPoint(1, 1), on_dialog), 4.5) << label->text().toStdString();
        }
    }
    // The sheet belongs to the application, not to the dialog, and would stay on for the tests
    // that follow.
    qApp->setStyleSheet({});
}

TEST_F(LoginGateTest, ShowingColoursTheTitleBar) {
    QList<quintptr> coloured;
    sorvane::ui::theme::detail::set_titlebar_call(
        [&](quintptr hwnd, const QString&, bool, const std::optional<QString>&) { coloured.append(hwnd); });
    auto d = make();
    d->show();
    // Taken out before the end of the test, since the function refers to the local list.
    sorvane::ui::theme::detail::set_titlebar_call({});
    // Comparing with a list of one shows two things: the right window was coloured, and showing it
    // did so just once.
    EXPECT_EQ(coloured, QList<quintptr>{quintptr(d->winId())});
}

TEST_F(LoginGateTest, DecliningIdleClosesAtOnce) {
    auto d = make();
    d->show();
    QElapsedTimer t;
    t.start();
    d->decline_button()->click();
    EXPECT_LT(t.elapsed(), 2500);  // under the 3 s a running login's stop may take
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_FALSE(config_saved());
}

TEST_F(LoginGateTest, DecliningWhileRunningStopsTheLoginFirst) {
    auto d = make();
    d->show();
    start_login(*d);
    ASSERT_TRUE(d->worker()->isRunning());
    EXPECT_EQ(d->login_button()->text(), "Cancel");
    EXPECT_EQ(d->status_text(), "Opening your browser — log in there, then come back here.");
    // Escape has to do the same as the decline button. The checks follow without any waiting, so
    // the worker must have stopped before the key press returns.
    QTest::keyClick(d.get(), Qt::Key_Escape);
    EXPECT_FALSE(d->worker()->isRunning());
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);
    // The text for a cancelled login belongs to the Cancel button, which leaves the dialog open. A
    // dialog that closes keeps its status as it was.
    EXPECT_EQ(d->status_text(), "Opening your browser — log in there, then come back here.");
    EXPECT_TRUE(cfg.desktop_auth_token.isEmpty());
    EXPECT_FALSE(config_saved());
}

TEST_F(LoginGateTest, ClickWhileRunningCancelsAndNextClickStartsAFreshAttempt) {
    auto d = make();
    const QUrl first = start_login(*d);
    acc::LoginFlowWorker* first_worker = d->worker();
    d->login_button()->click();
    // Checked right after the click: a cancel returns only when the thread has ended, so the next
    // attempt can't overlap with this one.
    EXPECT_FALSE(first_worker->isRunning());
    EXPECT_EQ(d->status_text(), "Login cancelled. Click Log In to try again.");
    EXPECT_EQ(d->login_button()->text(), "Log In");
    EXPECT_TRUE(d->login_button()->isEnabled());

    const QUrl second = start_login(*d);
    // With a new state for each attempt, the page left open from the cancelled one can't complete
    // the second.
    EXPECT_NE(state_of(second), state_of(first));
    EXPECT_TRUE(d->worker()->isRunning());
    EXPECT_EQ(d->login_button()->text(), "Cancel");
}

TEST_F(LoginGateTest, SuccessfulLoginFetchesSavesOnceAndAccepts) {
    // "_x" shows that the dialog hands the profile on as received. Keys with a leading underscore
    // are dropped only when a profile is stored.
    server.route("GET", kMePath, FakeResponse::json(R"({"username":"kana","_x":1})"));
    auto d = make();
    d->show();
    const QUrl page = start_login(*d);
    send_callback(page, "token=new-token&state=" + state_of(page));
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->result() == QDialog::Accepted; }, 5000));
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->profile, (Profile{{"username", "kana"}, {"_x", 1}}));
    EXPECT_EQ(cfg.desktop_auth_token, "new-token");
    ASSERT_EQ(server.request_count(), 1);
    EXPECT_EQ(server.requests().first().headers.value("authorization"), "Bearer new-token");
    // The one save wrote the token, protected; the profile cache is the
    // caller's to store.
    QFile file(sorvane::core::config_path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("new-token"));
    // The check above would also pass if no token had been written at all. Reading it back shows
    // that it is there and can be recovered.
    EXPECT_EQ(Config::load().desktop_auth_token, "new-token");
    EXPECT_TRUE(Config::load().desktop_profile_cache.empty());
}

TEST_F(LoginGateTest, FailedFetchAfterLoginKeepsTheDialogOpenWithNothingSaved) {
    // The callback itself succeeds here. The failure comes one step later, when the profile can't
    // be read, so the dialog already holds a token that it must not keep.
    server.route("GET", kMePath, FakeResponse::text("<html>maintenance</html>"));
    auto d = make();
    d->show();
    const QUrl page = start_login(*d);
    send_callback(page, "token=new-token&state=" + state_of(page));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return d->status_text() == "Dashboard returned an unreadable response."; }, 5000));
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Rejected);  // still the starting value: not accepted
    EXPECT_EQ(d->login_button()->text(), "Log In");
    EXPECT_TRUE(d->login_button()->isEnabled());
    EXPECT_FALSE(d->profile.has_value());
    EXPECT_TRUE(cfg.desktop_auth_token.isEmpty());
    EXPECT_FALSE(config_saved());
}

TEST_F(LoginGateTest, WithoutABrowserTheAddressIsShownAndStillLogsIn) {
    server.route("GET", kMePath, FakeResponse::json(R"({"username":"kana"})"));
    // Set before the click, because the worker asks the opener on its own thread as soon as it is
    // ready.
    pages.browser = false;
    auto d = make();
    d->show();
    // isHidden() asks about the row itself, while isVisible() would also be false whenever the
    // dialog isn't shown.
    EXPECT_TRUE(d->address_fallback()->isHidden());
    const QUrl page = start_login(*d);
    // start_login() returns when the opener was called. Its answer still has to get from the
    // worker's thread to the dialog, so the row appears a little later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d->address_fallback()->isHidden(); }, 5000));
    EXPECT_EQ(d->status_text(), "Waiting for you to log in at the address below.");
    // Compared as addresses, so a different but equal way of escaping the text doesn't matter.
    EXPECT_EQ(QUrl(d->address_fallback()->address()->text()), page);
    EXPECT_TRUE(d->address_fallback()->address()->isReadOnly());
    // The dialog grew to hold the row: nothing in it is cut.
    QCoreApplication::processEvents();
    EXPECT_GE(d->address_fallback()->copy_button()->height(), d->address_fallback()->copy_button()->sizeHint().height());
    EXPECT_GE(d->address_fallback()->address()->height(), d->address_fallback()->address()->sizeHint().height());
    d->address_fallback()->copy_button()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), d->address_fallback()->address()->text());

    // A cancel closes the listener: the address goes with it.
    d->login_button()->click();
    EXPECT_TRUE(d->address_fallback()->isHidden());

    // The page opened by hand completes the login.
    const QUrl again = start_login(*d);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d->address_fallback()->isHidden(); }, 5000));
    // The listener can't tell who opened the page: a callback with the right state completes the
    // login even though no browser was started.
    send_callback(again, "token=by-hand&state=" + state_of(again));
    ASSERT_TRUE(QTest::qWaitFor([&] { return d->result() == QDialog::Accepted; }, 5000));
    EXPECT_EQ(cfg.desktop_auth_token, "by-hand");
}

TEST_F(LoginGateTest, WorkerFailuresShowTheirText) {
    auto d = make();
    const QUrl page = start_login(*d);
    send_callback(page, "token=t&state=forged");
    // Both conditions are needed. The thread may have ended before its message has reached the
    // dialog, and the status would then still be the old one.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !d->worker()->isRunning() && !d->status_text().startsWith("Opening"); }, 5000));
    EXPECT_EQ(d->status_text(), "Login response didn't match -- please try again.");
    EXPECT_EQ(d->login_button()->text(), "Log In");

    start_login(*d);
    // Sent by hand, so the test needn't wait for the real limit. It is emitted on the dialog's own
    // thread, so the new status can be read on the next line.
    emit d->worker()->timed_out();
    EXPECT_EQ(d->status_text(), "Login timed out — try again.");
    EXPECT_EQ(d->login_button()->text(), "Log In");
    // Neither attempt produced an accepted token, so there was nothing to fetch a profile with.
    EXPECT_EQ(server.request_count(), 0);
}

TEST_F(LoginGateTest, DialogGoneWhileWorkerRunsParksIt) {
    // Earlier tests may have left threads parked, so the count is compared with this starting
    // value and not with 0.
    const int parked_before = sorvane::core::parked_thread_count();
    auto d = make();
    start_login(*d);
    // A QPointer becomes null when its object is deleted, so it can still be asked after the
    // dialog that gave the worker is gone.
    QPointer<acc::LoginFlowWorker> worker = d->worker();
    d.reset();
    // The dialog's destructor doesn't destroy a running worker but hands it over to the parked
    // threads, which keep it until it has ended.
    EXPECT_EQ(sorvane::core::parked_thread_count(), parked_before + 1);
    EXPECT_TRUE(sorvane::core::wait_for_parked_threads(3000));
    // The end of the thread and the deletion of the object are two steps. qWaitFor runs the event
    // loop, which a deferred deletion needs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return worker.isNull(); }, 2000));
}

}  // namespace
