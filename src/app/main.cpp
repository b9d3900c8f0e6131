#include "app/main.h"

#include <QApplication>
#include <QDir>
#include <QLockFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>

#include "app/tray_controller.h"
#include "ui/application.h"
#include "core/config.h"
#include "ui/message_box.h"
#include "ui/modal_above.h"
#include "core/paths.h"
#include "ui/theme.h"
#include "core/thread_parking.h"
#include "core/errorlog.h"
#include "stores/words.h"

namespace sorvane::app {
namespace {

// How long quitting waits for workers that were given up on but still run.
constexpr int kParkedThreadWaitMs = 3000;
// How long a second launch stays to show its already-running balloon.
constexpr int kAlreadyRunningBalloonMs = 4500;

bool toolkit_tray_available() { return QSystemTrayIcon::isSystemTrayAvailable(); }

// Files a kill left behind in the data folder. A failure here must not stop
// the start.
void sweep_leftovers() {
    try {
        stores::words::sweep_unnamed_screenshots();
    } catch (...) {
        core::report_uncaught(std::current_exception(), core::gui_thread_context());
    }
}

std::unique_ptr<QLockFile>& held_lock() {
    static std::unique_ptr<QLockFile> lock;
    return lock;
}

}  // namespace

namespace detail {

QString safe_instance_suffix(const QString& suffix) {
    QString out;
    for (const char byte : suffix.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_')
            out += QLatin1Char(char(c));
        else
            out += u'%' + QString::number(c, 16).toUpper().rightJustified(2, u'0');
    }
    return out;
}

QString lock_file_path(const QString& runtime_dir, const QString& suffix) {
    if (runtime_dir.isEmpty()) return {};
    return QDir(runtime_dir)
        .filePath(QStringLiteral("Sorvane2SingleInstanceMutex") + safe_instance_suffix(suffix) +
                  QStringLiteral(".lock"));
}

QString single_instance_lock_path() {
    static const QString path = lock_file_path(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation),
                                               qEnvironmentVariable("SORVANE2_INSTANCE_SUFFIX"));
    return path;
}

bool acquire_single_instance_lock() {
    auto& held = held_lock();
    if (held) return true;
    const QString path = single_instance_lock_path();
    if (path.isEmpty()) return true;
    auto lock = std::make_unique<QLockFile>(path);
    // A lock left by a process that has ended counts as free, however new;
    // a live holder is told apart by its process id and name.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        held = std::move(lock);
        return true;
    }
    // Only a lock held by another live process stops this one; a runtime
    // folder that can't be written lets the start go on unguarded.
    return lock->error() != QLockFile::LockFailedError;
}

bool ask_start_over_unusable_settings(const SettingsTrouble& trouble) {
    const QString file = QDir::toNativeSeparators(trouble.path);
    QString text = trouble.damaged ? QStringLiteral("The settings file %1 is damaged and cannot be used.").arg(file)
                                   : QStringLiteral("The settings file %1 cannot be read.").arg(file);
    text += QStringLiteral("\n\n") + trouble.problem + QStringLiteral("\n\n");
    text += trouble.can_start_over
                ? QStringLiteral("sorvane2 can start with default settings; the file is kept beside it under a new "
                                 "name. Or quit and mend the file yourself.")
                : QStringLiteral("sorvane2 cannot move it aside to start with default settings. Quit, mend the file "
                                 "or move it away, and start sorvane2 again.");
    QPointer<QMessageBox> box = ui::make_message_box(QMessageBox::Warning, QStringLiteral("sorvane2"), text,
                                                     QMessageBox::NoButton);
    QPushButton* start = nullptr;
    if (trouble.can_start_over) start = box->addButton(QStringLiteral("Start with Defaults"), QMessageBox::AcceptRole);
    QPushButton* quit = box->addButton(QStringLiteral("Quit"), QMessageBox::RejectRole);
    box->setDefaultButton(start ? start : quit);
    // The box deletes itself on close, maybe before exec() returns.
    bool chosen = false;
    QObject::connect(box, &QMessageBox::buttonClicked, box,
                     [&chosen, start](QAbstractButton* b) { chosen = start && b == start; });
    box->exec();
    return chosen;
}

void notify_already_running(int& argc, char** argv, const std::function<bool()>& tray_available) {
    std::unique_ptr<ui::Application> owned;
    if (!QCoreApplication::instance()) owned = std::make_unique<ui::Application>(argc, argv);
    if (!tray_available()) return;
    QSystemTrayIcon icon(make_tray_icon());
    icon.show();
    icon.showMessage(QStringLiteral("sorvane2"),
                     QStringLiteral("sorvane2 is already running \u2014 check your system tray."),
                     QSystemTrayIcon::Information);
    // The balloon takes about half a second to come up, and goes with the
    // process: stay long enough for it to be read.
    QTimer::singleShot(kAlreadyRunningBalloonMs, QCoreApplication::instance(), &QCoreApplication::quit);
    QCoreApplication::exec();
}

}  // namespace detail

int main(int& argc, char** argv, const MainOptions& options) {
    const std::function<bool()> tray_available =
        options.tray_available ? options.tray_available : std::function<bool()>(toolkit_tray_available);

    if (!detail::acquire_single_instance_lock()) {
        detail::notify_already_running(argc, argv, tray_available);
        return 0;
    }

    std::unique_ptr<ui::Application> owned;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) {
        owned = std::make_unique<ui::Application>(argc, argv);
        app = owned.get();
    }
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setQuitOnLastWindowClosed(false);
    ui::theme::ensure_combo_arrow_icon();
    ui::theme::apply_to_application(app);
    QApplication::setWindowIcon(ui::theme::app_icon());
    ui::theme::install_popup_dark_mode_filter(app);
    ui::install_modal_above(app);

    if (!tray_available()) {
        QPointer<QMessageBox> box = ui::make_message_box(
            QMessageBox::Critical, QStringLiteral("sorvane2"), QStringLiteral("No system tray available on this system."));
        box->exec();
        return 1;
    }

    const LoginStep login = options.login ? *options.login : account_login_step(core::default_dashboard_url());
    std::optional<core::Config> loaded;
    try {
        loaded = core::Config::load();
    } catch (const core::ConfigError& e) {
        // Damaged, unreadable, or a folder in its place: the user decides,
        // and nothing is deleted either way.
        SettingsTrouble trouble{core::config_path(), e.message(),
                                dynamic_cast<const core::ConfigDamagedError*>(&e) != nullptr,
                                core::Config::can_set_aside_file()};
        const auto start_over = options.start_over_unusable_settings ? options.start_over_unusable_settings
                                                                     : detail::ask_start_over_unusable_settings;
        if (!start_over(trouble) || !trouble.can_start_over) return 0;
        const QString aside = core::Config::set_aside_damaged_file();
        qWarning().noquote() << "The settings file was moved to" << QDir::toNativeSeparators(aside)
                             << "and the defaults were written in its place.";
        loaded = core::Config::load();
    }
    core::Config gate_cfg = std::move(*loaded);
    std::optional<Profile> profile = login.resolve(gate_cfg);
    if (!profile) {
        profile = login.ask(gate_cfg);
        if (!profile) return 0;
        login.remember(gate_cfg, *profile);
    }

    sweep_leftovers();

    int code = 0;
    {
        TrayController controller(app, std::move(profile));
        code = QApplication::exec();
    }
    // A worker still running past the wait would meet the application
    // object and the static ones being destroyed: the process ends first.
    core::end_parked_threads(kParkedThreadWaitMs, code, options.end_process);
    return code;
}

}  // namespace sorvane::app
