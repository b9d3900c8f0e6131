#pragma once

// The built program on a private Xvfb display with trayer as the tray, a
// logged-in settings file in a temporary data folder, and a fake dashboard on
// 127.0.0.1 that answers the profile, so the program starts the usual online
// way without reaching anything outside.
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "support/fake_http_server.h"
#include "support/x11_desk.h"

namespace sorvane::bench {

struct ProgramDesk {
    testing::X11Desk desk{true};
    testing::FakeHttpServer dashboard;
    QTemporaryDir root;

    ProgramDesk() {
        dashboard.route("GET", "/api/desktop/me",
                        testing::FakeResponse::json(R"({"email":"learner@example.com","plan":"pro"})"));
        QDir().mkpath(root.filePath("appdata/sorvane2"));
        QDir().mkpath(root.filePath("runtime"));
        QFile::setPermissions(root.filePath("runtime"),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile cfg(root.filePath("appdata/sorvane2/config.json"));
        if (cfg.open(QIODevice::WriteOnly)) cfg.write(R"({"desktop_auth_token": "bench-token"})");
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env;
        env.insert("DISPLAY", desk.display());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("HOME", root.path());
        env.insert("APPDATA", root.filePath("appdata"));
        env.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
        env.insert("SORVANE2_DASHBOARD_URL", dashboard.base_url());
        return env;
    }

    // The "Ready" balloon and the lookup popup, by their window titles.
    quint32 balloon() const { return desk.find_window("sorvane2", true); }
    quint32 popup() const { return desk.find_window("sorvane2", false); }
};

}  // namespace sorvane::bench
