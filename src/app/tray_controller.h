#pragma once

#include <QIcon>
#include <memory>
#include <optional>

#include "account/desktop_auth.h"
#include "core/config.h"

class QApplication;
class QMenu;
class QSystemTrayIcon;

namespace sorvane::app {

// The tray icon picture: "あ" in white on a 64 x 64 blue square.
QIcon make_tray_icon();

// The running program's composition root: owns the shared settings and the
// tray icon with its menu. Created once, after the login step; the event
// loop runs while it lives.
class TrayController {
public:
    TrayController(QApplication* app, std::optional<account::Profile> profile = std::nullopt);
    ~TrayController();
    TrayController(const TrayController&) = delete;
    TrayController& operator=(const TrayController&) = delete;

    core::Config cfg;

    QSystemTrayIcon* tray() const { return tray_.get(); }
    const std::optional<account::Profile>& profile() const { return profile_; }

private:
    void apply_theme();

    QApplication* app_;
    std::optional<account::Profile> profile_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace sorvane::app
