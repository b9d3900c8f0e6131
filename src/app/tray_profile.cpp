// The background profile checks and the ended-login message.
#include <QTimer>

#include "account/profile_window.h"
#include "app/tray_controller.h"
#include "core/thread_parking.h"

namespace sorvane::app {

void TrayController::refresh_profile() {
    // One check at a time: a tick that finds one running is dropped.
    if (profile_refresh_worker_ && profile_refresh_worker_->isRunning()) return;
    if (profile_refresh_worker_) core::park_thread(profile_refresh_worker_);  // finished: deleted at once
    profile_refresh_worker_ = new account::ProfileRefreshWorker(*parts_.dashboard_url, cfg.desktop_auth_token);
    QObject::connect(profile_refresh_worker_, &account::ProfileRefreshWorker::succeeded, context_.get(),
                     [this](const account::Profile& profile) { on_profile_refreshed(profile); });
    QObject::connect(profile_refresh_worker_, &account::ProfileRefreshWorker::invalid, context_.get(),
                     [this] { on_login_invalid(); });
    profile_refresh_worker_->start();
}

void TrayController::on_profile_refreshed(const account::Profile& profile) {
    profile_ = profile;
    login_invalid_notified_ = false;
    if (offline_retry_timer_) offline_retry_timer_->stop();
    account::remember_profile(cfg, profile);
    if (profile_window_) profile_window_->update_profile(profile);
}

void TrayController::on_login_invalid() {
    if (login_invalid_notified_) return;
    // Set before anything is shown: rejections that arrive while the box
    // is open are ignored.
    login_invalid_notified_ = true;
    if (!parts_.ask_login_again()) return;
    const std::optional<account::Profile> profile = parts_.log_in(cfg);
    if (profile && profile->is_object() && !profile->empty()) on_profile_refreshed(*profile);
}

void TrayController::stop_profile_refresh_worker() {
    if (profile_refresh_worker_ && profile_refresh_worker_->isRunning())
        profile_refresh_worker_->wait(PROFILE_REFRESH_QUIT_WAIT_MS);
}

}  // namespace sorvane::app
