#include "app/tray_controller.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "core/theme.h"

namespace sorvane::app {

QIcon make_tray_icon() {
    QPixmap picture(64, 64);
    picture.fill(QColor(QStringLiteral("#3a6ea5")));
    QPainter painter(&picture);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSize(36);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("\u3042"));
    painter.end();
    return QIcon(picture);
}

TrayController::TrayController(QApplication* app, std::optional<account::Profile> profile)
    : cfg(core::Config::load()), app_(app), profile_(std::move(profile)) {
    apply_theme();

    tray_ = std::make_unique<QSystemTrayIcon>(make_tray_icon());
    tray_->setToolTip(QStringLiteral("sorvane2"));

    menu_ = std::make_unique<QMenu>();
    QObject::connect(menu_->addAction(QStringLiteral("Quit")), &QAction::triggered, app_, &QCoreApplication::quit);
    tray_->setContextMenu(menu_.get());
    tray_->show();

    tray_->showMessage(QStringLiteral("sorvane2"), QStringLiteral("Ready"), QSystemTrayIcon::Information);
}

// The icon goes before the menu it points to.
TrayController::~TrayController() { tray_.reset(); }

void TrayController::apply_theme() {
    core::theme::set_mode(cfg.theme);
    app_->setStyleSheet(core::theme::STYLESHEET());
}

}  // namespace sorvane::app
