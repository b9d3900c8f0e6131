// The browser-extension link of the built program on Xvfb with trayer: the
// tray entry starts it, a WebSocket client on 127.0.0.1 plays the extension,
// translations come from a chat endpoint faked on the dashboard's loopback
// server. Screenshots land in the build folder.
#include <QTcpServer>
#include <QWebSocket>
#include <set>

#include "core/json.h"
#include "program_fixture.h"
#include "support/qt_printers.h"
#include "support/test_helpers.h"

namespace {

using sorvane::testing::kWaitMs;
using sorvane::testing::X11Desk;

// The tray menu of the program, opened by a right click on its icon.
struct TrayMenu {
    quint32 window = 0;
    QRect rect;
    QList<int> rows;  // the screen y of each entry's text, top to bottom
};

void save_shot(const QImage& shot, const QString& name) {
    QDir().mkpath(SORVANE_SCREENSHOTS);
    shot.save(QStringLiteral(SORVANE_SCREENSHOTS "/") + name);
}

// Opens the menu and finds its entries' rows from what is drawn: runs of
// rows holding text, separators (a line or two) left out.
TrayMenu read_tray_menu(const sorvane::testing::X11Desk& desk, qint64 pid, qsizetype expected_rows = 15) {
    TrayMenu menu;
    const quint32 icon = desk.find_embedded_window("sorvane2");
    if (!icon) return menu;
    desk.click(desk.geometry(icon).center(), 3);
    if (!QTest::qWaitFor(
            [&] {
                for (quint32 w : desk.find_windows("sorvane2", true, pid))
                    if (desk.geometry(w).height() > 200) menu.window = w;
                return menu.window != 0;
            },
            kWaitMs))
        return menu;
    // Read until every entry is drawn: a loaded machine paints late.
    menu.rect = desk.geometry(menu.window);
    (void)QTest::qWaitFor(
        [&] {
            menu.rows.clear();
            const QImage screen = desk.grab();
            const QRgb background = screen.pixel(menu.rect.left() + 4, menu.rect.top() + 4);
            int run_start = -1;
            for (int y = menu.rect.top() + 2; y < menu.rect.bottom() - 1; ++y) {
                bool ink = false;
                for (int x = menu.rect.left() + 30; x < menu.rect.left() + 120 && !ink; ++x) {
                    const QRgb c = screen.pixel(x, y);
                    ink = std::abs(qGray(c) - qGray(background)) > 40;
                }
                if (ink && run_start < 0) run_start = y;
                if (!ink && run_start >= 0) {
                    if (y - run_start >= 5) menu.rows.push_back((run_start + y) / 2);
                    run_start = -1;
                }
            }
            return menu.rows.size() == expected_rows;
        },
        kWaitMs);
    return menu;
}

// Whether the entry at `row` shows a check mark left of its text.
bool checked(const sorvane::testing::X11Desk& desk, const TrayMenu& menu, int row) {
    const QImage screen = desk.grab();
    const QRgb background = screen.pixel(menu.rect.left() + 4, menu.rect.top() + 4);
    for (int y = row - 5; y <= row + 5; ++y)
        for (int x = menu.rect.left() + 6; x < menu.rect.left() + 24; ++x)
            if (std::abs(qGray(screen.pixel(x, y)) - qGray(background)) > 80) return true;
    return false;
}

// The browser extension's end, on the test's thread.
struct ExtensionClient {
    QWebSocket ws;
    QStringList received;
    int port;
    explicit ExtensionClient(int port) : port(port) {
        QObject::connect(&ws, &QWebSocket::textMessageReceived, [this](const QString& m) { received << m; });
    }
    // Tries until the program listens.
    bool connected() {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < kWaitMs) {
            ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
            if (QTest::qWaitFor([&] { return ws.state() != QAbstractSocket::ConnectingState; }, 2000) &&
                ws.state() == QAbstractSocket::ConnectedState)
                return true;
            ws.abort();
            QTest::qWait(100);
        }
        return false;
    }
    // Sends one message and waits for the next reply.
    sorvane::core::Json ask(const QByteArray& message) {
        const int before = int(received.size());
        ws.sendTextMessage(QString::fromUtf8(message));
        if (!QTest::qWaitFor([&] { return received.size() > before; }, kWaitMs)) return nullptr;
        return sorvane::core::parse_json(received.last().toUtf8());
    }
};

constexpr int kWebExtensionEntry = 10;  // 0-based among the menu's entries

class ExtensionLinkOnDesk : public sorvane::testing::ProgramTest {};

}  // namespace

TEST_F(ExtensionLinkOnDesk, TheTrayEntryRunsTheExtensionLinkAndFollowsTheExtension) {
    X11Desk desk(true);
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    dashboard.route("POST", "/v1/chat/completions",
                    sorvane::testing::FakeResponse::json(
                        R"({"choices": [{"message": {"role": "assistant", "content": "I like cats."}}]})"));
    const int port = sorvane::testing::free_local_port();
    QProcess* p = start_logged_in(
        desk, QStringLiteral(R"({"desktop_auth_token": "token-1", "web_extension_token": "e2e-pairing-code",
            "web_extension_port": %1, "translate_engine": "custom", "custom_llm_base_url": "%2/v1",
            "custom_llm_model": "m"})")
                  .arg(port)
                  .arg(dashboard.base_url())
                  .toUtf8());
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return desk.find_embedded_window("sorvane2") != 0; }, kWaitMs));

    // Off at start: nothing listens. Tick the entry.
    TrayMenu menu = read_tray_menu(desk, p->processId());
    ASSERT_EQ(menu.rows.size(), 15) << "entries found in the tray menu";
    EXPECT_FALSE(checked(desk, menu, menu.rows[kWebExtensionEntry]));
    EXPECT_TRUE(checked(desk, menu, menu.rows[kWebExtensionEntry - 2]));  // "Auto-popup on copy"
    desk.click(QPoint(menu.rect.center().x(), menu.rows[kWebExtensionEntry]), 1);

    ExtensionClient extension(port);
    ASSERT_TRUE(extension.connected()) << "nothing listens on the configured port";
    const auto ack = extension.ask(R"({"type": "hello", "token": "e2e-pairing-code"})");
    ASSERT_TRUE(ack.is_object());
    ASSERT_EQ(ack["type"], "hello_ack");
    EXPECT_EQ(ack["enabled"], true);
    const auto translated = extension.ask(
        R"({"type": "translate_request", "text": "\u732b\u304c\u597d\u304d", "id": 7})");
    ASSERT_TRUE(translated.is_object());
    EXPECT_EQ(translated["id"], 7);
    EXPECT_EQ(translated["translated"], "I like cats.");
    // The word popup is off until the extension turns it on.
    EXPECT_EQ(extension.ask(R"({"type": "update_settings", "word_lookup_enabled": true})")["word_lookup_enabled"],
              true);
    const auto looked_up = extension.ask(
        R"({"type": "lookup_request", "text": "\u732b\u304c\u597d\u304d", "offset": 0, "id": 8})");
    ASSERT_TRUE(looked_up.is_object());
    EXPECT_EQ(looked_up["type"], "lookup_result");
    EXPECT_EQ(looked_up["id"], 8);

    // A page that sends 100 lookups back to back hears back about each one:
    // its result, or at once that the link is busy; none waits for ever.
    const int before = int(extension.received.size());
    for (int i = 0; i < 100; ++i)
        extension.ws.sendTextMessage(
            QStringLiteral(R"({"type": "lookup_request", "text": "\u732b\u304c\u597d\u304d", "offset": 0, "id": %1})")
                .arg(100 + i));
    ASSERT_TRUE(QTest::qWaitFor([&] { return extension.received.size() >= before + 100; }, kWaitMs))
        << extension.received.size() - before << " of 100 answered";
    QTest::qWait(200);
    ASSERT_EQ(extension.received.size(), before + 100);
    std::set<int> ids;
    for (int i = before; i < extension.received.size(); ++i) {
        const auto reply = sorvane::core::parse_json(extension.received[i].toUtf8());
        EXPECT_TRUE(reply["type"] == "lookup_result" || reply["type"] == "error") << reply.dump();
        ids.insert(reply["id"].get<int>());
    }
    EXPECT_EQ(ids.size(), 100u);

    TrayMenu ticked = read_tray_menu(desk, p->processId());
    ASSERT_EQ(ticked.rows.size(), 15);
    EXPECT_TRUE(checked(desk, ticked, ticked.rows[kWebExtensionEntry]));
    save_shot(desk.grab(), "extension-ticked.png");
    desk.click(QPoint(ticked.rect.left() - 200, ticked.rect.bottom() + 100), 1);  // closes the menu
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desk.find_windows("sorvane2", true, p->processId()).contains(ticked.window); },
                                kWaitMs))
        << "the menu stayed open";

    // The extension switches its chat translation off: saved, and the mark
    // follows while the link stays up.
    const auto updated = extension.ask(R"({"type": "update_settings", "enabled": false})");
    ASSERT_TRUE(updated.is_object());
    EXPECT_EQ(updated["type"], "settings_updated");
    EXPECT_EQ(updated["enabled"], false);
    EXPECT_TRUE(config_bytes().contains("\"web_extension_enabled\": false"));
    TrayMenu after = read_tray_menu(desk, p->processId());
    ASSERT_EQ(after.rows.size(), 15);
    EXPECT_FALSE(checked(desk, after, after.rows[kWebExtensionEntry]));
    save_shot(desk.grab(), "extension-unticked.png");
    EXPECT_EQ(extension.ws.state(), QAbstractSocket::ConnectedState);
}

TEST_F(ExtensionLinkOnDesk, APortHeldThroughTheRetriesMovesTheLinkAndSaysWhere) {
    X11Desk desk(true);
    ASSERT_TRUE(desk.error().isEmpty()) << desk.error().toStdString();
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    QProcess* p = start_logged_in(
        desk, QStringLiteral(R"({"desktop_auth_token": "token-1", "web_extension_enabled": true,
            "web_extension_token": "e2e-pairing-code", "web_extension_port": %1})")
                  .arg(holder.serverPort())
                  .toUtf8());
    ASSERT_NE(p, nullptr);

    // Attempts at 0, 1, 3, 8, 18 and 33 s, then a port of the system's,
    // saved before the balloon says which. "Ready" is long gone by then.
    QElapsedTimer clock;
    clock.start();
    int moved_to = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            moved_to = config_value("web_extension_port").toInt();
            return moved_to != 0 && moved_to != holder.serverPort();
        },
        45000))
        << "the port never moved";
    EXPECT_GE(clock.elapsed(), 30000);
    EXPECT_TRUE(QTest::qWaitFor([&] { return desk.find_window("sorvane2", true, p->processId()) != 0; }, kWaitMs))
        << "no balloon about the port";
    save_shot(sorvane::testing::still_grab(desk), "extension-moved.png");

    ExtensionClient extension(moved_to);
    ASSERT_TRUE(extension.connected());
    EXPECT_EQ(extension.ask(R"({"type": "hello", "token": "e2e-pairing-code"})")["type"], "hello_ack");
}
