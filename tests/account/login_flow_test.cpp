/*
 * Runs the browser login from the outside: a worker opens a login page and listens on a local
 * port, and the tests play both the browser and anything else that may connect there.
 * BrowserStandIn catches the page address, start() reads the port and the state from it, raw
 * sockets send the requests, and signal spies record how the attempt ended. Port and state are
 * known from that address alone, so no request can be sent before start() has returned. Outcomes
 * are read after finished(), when the worker's thread has ended and the counts can no longer
 * change.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QMutex>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <memory>

#include "account/desktop_auth.h"
#include "account/login_listener.h"
#include "support/qt_printers.h"
#include "support/test_helpers.h"

namespace acc = sorvane::account;
using sorvane::account::LoginFlowWorker;

// Receives what QDesktopServices would have opened in a browser.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    // Returns a copy made under the lock, since the worker may cause open() to run on its own
    // thread while a test polls the list.
    QList<QUrl> opened() const {
        QMutexLocker lock(&mutex_);
        return opened_;
    }

public slots:
    void open(const QUrl& url) {
        QMutexLocker lock(&mutex_);
        opened_.append(url);
    }

private:
    mutable QMutex mutex_;
    QList<QUrl> opened_;
};

namespace {

struct Reply {
    // Stays 0 if no connection was made or the listener closed it without a readable status line.
    int status = 0;
    QByteArray head;
    QByteArray body;
};

// One raw request to the listener, read until the listener closes.
Reply send_raw(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000)) return {};
    socket.write(request);
    socket.waitForBytesWritten(2000);
    QByteArray data;
    QElapsedTimer t;
    t.start();
    // The end of an answer is marked by the listener closing the connection. The short waits let
    // the loop look at the state and the five-second cap again and again, so a listener that never
    // closes can't hang the test.
    while (socket.state() == QAbstractSocket::ConnectedState && t.elapsed() < 5000) {
        if (socket.waitForReadyRead(200)) data += socket.readAll();
    }
    // Data that came in together with the close is still in the buffer once the loop has ended.
    data += socket.readAll();
    Reply r;
    const qsizetype split = data.indexOf("\r\n\r\n");
    r.head = data.left(split);
    r.body = split >= 0 ? data.mid(split + 4) : QByteArray();
    // In "HTTP/1.1 200 OK" the code follows the nine characters of "HTTP/1.1 ", so it is the three
    // from offset 9.
    r.status = data.mid(9, 3).toInt();
    return r;
}

Reply get(quint16 port, const QByteArray& target) {
    return send_raw(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

bool port_open(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

class LoginFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        browser = std::make_unique<BrowserStandIn>();
        QDesktopServices::setUrlHandler("http", browser.get(), "open");
        QDesktopServices::setUrlHandler("https", browser.get(), "open");
    }
    void TearDown() override {
        // A test that gave up early may leave its worker waiting. It has to be stopped and joined
        // before the members are destroyed, as a thread object must not go while its thread runs.
        if (worker && worker->isRunning()) {
            worker->stop_requested = true;
            EXPECT_TRUE(sorvane::testing::joined(*worker));
        }
        QDesktopServices::unsetUrlHandler("http");
        QDesktopServices::unsetUrlHandler("https");
    }

    // Starts an attempt and waits until the login page was opened.
    void start(const QString& dashboard = "https://dash.invalid/base//") {
        // Destroys the worker of an earlier attempt, which therefore has to be joined before
        // start() is called again.
        worker = std::make_unique<LoginFlowWorker>(dashboard);
        succeeded = std::make_unique<QSignalSpy>(worker.get(), &LoginFlowWorker::succeeded);
        failed = std::make_unique<QSignalSpy>(worker.get(), &LoginFlowWorker::failed);
        timed_out = std::make_unique<QSignalSpy>(worker.get(), &LoginFlowWorker::timed_out);
        const int before = int(browser->opened().size());
        worker->start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return browser->opened().size() > before; }, 5000));
        page = browser->opened().last();
        const QUrlQuery q(page);
        port = quint16(q.queryItemValue("callback_port").toUInt());
        state = q.queryItemValue("state");
    }

    ::testing::AssertionResult finished() {
        const ::testing::AssertionResult done = sorvane::testing::joined(*worker);
        QCoreApplication::processEvents();
        return done;
    }

    // Needs all three spies. start() makes them, and a test that does without it has to make them
    // itself.
    int signal_count() const { return int(succeeded->count() + failed->count() + timed_out->count()); }

    std::unique_ptr<BrowserStandIn> browser;
    std::unique_ptr<LoginFlowWorker> worker;
    std::unique_ptr<QSignalSpy> succeeded, failed, timed_out;
    QUrl page;
    quint16 port = 0;
    QString state;
};

TEST_F(LoginFlowTest, LoginPageAddressHoldsPortThenState) {
    start();
    // The address was given with two slashes at its end, and exactly one is left before the page
    // name.
    EXPECT_EQ(page.toString(QUrl::RemoveQuery), "https://dash.invalid/base/desktop-login");
    const auto items = QUrlQuery(page).queryItems();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].first, "callback_port");
    EXPECT_EQ(items[1].first, "state");
    EXPECT_GT(port, 0);
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9_-]{22}$").match(state).hasMatch()) << state.toStdString();

    const QString first_state = state;
    worker->stop_requested = true;
    ASSERT_TRUE(finished());
    start();
    // With the same state in both attempts, a late callback from the first page could complete the
    // second login.
    EXPECT_NE(state, first_state);
}

TEST_F(LoginFlowTest, RoundTripIgnoresEverythingButACallbackWithAToken) {
    start();
    // Requests that change nothing; the worker keeps waiting.
    for (const QByteArray target : {"/", "/favicon.ico", "/Callback?token=x&state=s", "/callback/?token=x"})
        EXPECT_EQ(get(port, target).status, 404) << target.toStdString();
    // The token in this POST must not be taken: a method other than GET is refused before its
    // query counts for anything.
    EXPECT_EQ(send_raw(port, "POST /callback?token=x HTTP/1.1\r\nContent-Length: 0\r\n\r\n").status, 501);
    EXPECT_EQ(send_raw(port, "nonsense\r\n\r\n").status, 400);
    // An oversized head is refused (the client may see only a reset, as the
    // rest of its request is left unread).
    const int oversized = send_raw(port, "GET /callback?token=" + QByteArray(20000, 'a') + " HTTP/1.1\r\n\r\n").status;
    // 0 is what send_raw reports if the reset threw the answer away.
    EXPECT_TRUE(oversized == 431 || oversized == 0) << oversized;

    // A missing and an empty token are treated alike. Even with the right state the page is
    // served, but the attempt goes on.
    for (const QByteArray& target : {"/callback?state=" + state.toUtf8(), "/callback?token=&state=" + state.toUtf8()}) {
        const Reply r = get(port, target);
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.head.contains("Content-Type: text/html; charset=utf-8"));
        // Without a length the client learns where the page ends from the close, which send_raw
        // relies on too.
        EXPECT_FALSE(r.head.toLower().contains("content-length"));
        EXPECT_EQ(r.body, acc::detail::kCallbackPage);
    }
    // Gives a wrong reaction time to show before the checks that nothing happened.
    QTest::qWait(100);
    EXPECT_TRUE(worker->isRunning());
    EXPECT_EQ(signal_count(), 0);

    // The first "token" wins; "+" and escapes are decoded.
    EXPECT_EQ(get(port, "/callback?token=ab+c%2Fd&token=second&state=" + state.toUtf8()).status, 200);
    ASSERT_TRUE(finished());
    ASSERT_EQ(succeeded->count(), 1);
    EXPECT_EQ(succeeded->first().first().toString(), "ab c/d");
    EXPECT_EQ(signal_count(), 1);
    EXPECT_FALSE(port_open(port));
}

TEST_F(LoginFlowTest, TokenWithWrongOrMissingStateIsRefused) {
    // Unlike a missing token, a token with a bad state ends the attempt at once. A state that is
    // absent or empty is as bad as a forged one.
    for (const QByteArray query : {"token=t&state=forged", "token=t", "token=t&state="}) {
        start();
        // The browser gets a normal answer all the same; the refusal is reported through the
        // failed signal.
        EXPECT_EQ(get(port, "/callback?" + query).status, 200) << query.toStdString();
        ASSERT_TRUE(finished()) << query.toStdString();
        ASSERT_EQ(failed->count(), 1) << query.toStdString();
        EXPECT_EQ(failed->first().first().toString(), "Login response didn't match -- please try again.");
        EXPECT_EQ(succeeded->count(), 0);
    }
}

TEST_F(LoginFlowTest, StopEndsWaitingWorkerQuietlyEvenWithASilentClient) {
    for (const bool silent_client : {false, true}) {
        start();
        QTcpSocket silent;
        if (silent_client) {
            silent.connectToHost(QHostAddress::LocalHost, port);
            ASSERT_TRUE(silent.waitForConnected(1000));
            silent.write("GET /callback?tok");  // never finished
            silent.waitForBytesWritten(1000);
            // Lets the listener take the connection and begin to read, so that the stop comes in
            // the middle of a request.
            QTest::qWait(300);
        }
        QElapsedTimer t;
        t.start();
        worker->stop_requested = true;
        ASSERT_TRUE(finished()) << silent_client;
        // Prompt, not after the silent client or the login's time limit.
        EXPECT_LT(t.elapsed(), 10000) << silent_client;
        // Being stopped is not an outcome of the login, so none of the three signals may be sent,
        // timed_out included.
        EXPECT_EQ(signal_count(), 0);
        EXPECT_FALSE(port_open(port));
    }
}

TEST_F(LoginFlowTest, TimeLimitEndsTheAttemptDespiteASilentClient) {
    worker = std::make_unique<LoginFlowWorker>("https://dash.invalid");
    // The limit has to be set before the thread runs. The fixture's start() launches the worker
    // straight away, so its steps are repeated here by hand.
    worker->set_time_limit(std::chrono::milliseconds(600));
    timed_out = std::make_unique<QSignalSpy>(worker.get(), &LoginFlowWorker::timed_out);
    succeeded = std::make_unique<QSignalSpy>(worker.get(), &LoginFlowWorker::succeeded);
    failed = std::make_unique<QSignalSpy>(worker.get(), &LoginFlowWorker::failed);
    worker->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser->opened().isEmpty(); }, 5000));
    const quint16 p = quint16(QUrlQuery(browser->opened().last()).queryItemValue("callback_port").toUInt());
    QTcpSocket silent;
    silent.connectToHost(QHostAddress::LocalHost, p);
    // This client connects and sends nothing. A listener that waited for its request alone would
    // never get to look at the time limit.
    ASSERT_TRUE(silent.waitForConnected(1000));
    ASSERT_TRUE(finished());
    EXPECT_EQ(timed_out->count(), 1);
    EXPECT_EQ(signal_count(), 1);
}

TEST_F(LoginFlowTest, EmptyAddressFailsWithoutOpeningAnything) {
    // "///" counts as empty too, since nothing is left of it without its trailing slashes.
    for (const QString url : {"", "///"}) {
        LoginFlowWorker w(url);
        QSignalSpy failed_spy(&w, &LoginFlowWorker::failed);
        w.start();
        ASSERT_TRUE(sorvane::testing::joined(w));
        QCoreApplication::processEvents();
        ASSERT_EQ(failed_spy.count(), 1);
        EXPECT_EQ(failed_spy.first().first().toString(), "No dashboard URL configured.");
    }
    // A page opened by mistake could arrive late, so the list is read only after a pause.
    QTest::qWait(50);
    EXPECT_TRUE(browser->opened().isEmpty());
}

TEST(LoginListenerTest, EveryCallbackRewritesBothValues) {
    // respond() is called directly, without a socket or a thread, so the captured values can be
    // read after each single request.
    acc::detail::LoginCallbackListener listener;
    listener.respond("GET /callback?token=a&state=s HTTP/1.1\r\n");
    EXPECT_EQ(listener.captured_token, "a");
    EXPECT_EQ(listener.captured_state, "s");
    // The escapes are the UTF-8 bytes of the expected character. The request has no token, so the
    // "a" of the one before must be gone and not be paired with the new state.
    listener.respond("GET /callback?state=%E3%81%82 HTTP/1.1\r\n");
    EXPECT_EQ(listener.captured_token, std::nullopt);
    EXPECT_EQ(listener.captured_state, QString::fromUtf8("あ"));
    listener.respond("GET /callback HTTP/1.1\r\n");
    EXPECT_EQ(listener.captured_state, std::nullopt);
    // The token is still unset from the callback before, so this shows that one sent to another
    // path isn't picked up.
    listener.respond("GET /elsewhere?token=x HTTP/1.1\r\n");
    EXPECT_EQ(listener.captured_token, std::nullopt);
}

}  // namespace

#include "login_flow_test.moc"
