/*
 * Shows the login dialog and drives one LoginFlowWorker at a time from it. A click starts an
 * attempt or cancels the running one, and the worker's signals bring the outcome back to the
 * dialog. A received token must first fetch a profile; only then are the settings saved and the
 * dialog accepted. Stopping and releasing are separate steps: stop_worker() asks and waits for a
 * limited time, while release_worker() gives the object up.
 */
#include "account/login_gate.h"

#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "account/address_fallback.h"
#include "core/config.h"
#include "core/paths.h"
#include "ui/theme.h"
#include "core/thread_parking.h"

namespace sorvane::account {

namespace {
// Longer than the two seconds a worker may spend waiting for this same GUI thread to open the
// browser, so a stop during that wait can still finish in time.
constexpr int kStopWaitMs = 3000;
}

LoginGateDialog::LoginGateDialog(core::Config& cfg, QWidget* parent, bool mandatory, const QString& message)
    : QDialog(parent), cfg_(cfg), dashboard_url_(core::default_dashboard_url()), url_opener_(default_url_opener()) {
    setObjectName(QStringLiteral("SorvaneDialog"));
    setWindowTitle(QStringLiteral("sorvane2 — Log In"));
    setMinimumWidth(360);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);

    auto* intro =
        new QLabel(message.isEmpty() ? QStringLiteral("Log in to your sorvane2 account to continue.") : message, this);
    intro->setWordWrap(true);
    layout->addWidget(intro);

    status_label_ = new QLabel(this);
    status_label_->setWordWrap(true);
    // Coloured by the sheet, so it follows a theme switch.
    status_label_->setObjectName(QStringLiteral("MutedNote"));
    layout->addWidget(status_label_);

    address_fallback_ = new AddressFallback(this);
    layout->addWidget(address_fallback_);

    auto* buttons = new QHBoxLayout;
    login_btn_ = new QPushButton(QStringLiteral("Log In"), this);
    login_btn_->setObjectName(QStringLiteral("AddButton"));
    decline_btn_ = new QPushButton(mandatory ? QStringLiteral("Quit") : QStringLiteral("Not now"), this);
    buttons->addWidget(login_btn_);
    buttons->addStretch(1);
    buttons->addWidget(decline_btn_);
    layout->addLayout(buttons);

    connect(login_btn_, &QPushButton::clicked, this, &LoginGateDialog::on_login_button_clicked);
    // QDialog also calls reject() for Escape and the window's close button, so these stop a
    // running login in the same way.
    connect(decline_btn_, &QPushButton::clicked, this, &LoginGateDialog::reject);
}

QString LoginGateDialog::status_text() const { return status_label_->text(); }

LoginGateDialog::~LoginGateDialog() { release_worker(); }

void LoginGateDialog::release_worker() {
    if (!worker_) return;
    // Cut first, so a worker that is parked below and runs on cannot emit into a dialog that has
    // moved on or is being destroyed.
    worker_->disconnect(this);
    if (worker_->isRunning()) {
        // Never destroyed while its thread runs: it is parked until it ends.
        worker_->stop_requested = true;
        core::park_thread(worker_);
    } else {
        delete worker_;
    }
    // Makes a second call harmless, such as the destructor's.
    worker_ = nullptr;
}

void LoginGateDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ui::theme::apply_titlebar(this);
}

void LoginGateDialog::reject() {
    // Comes before the base call, which ends the dialog. A worker that outlasts the wait stays in
    // worker_ for the destructor to park.
    stop_worker();
    QDialog::reject();
}

void LoginGateDialog::on_login_button_clicked() {
    // The worker's state decides, not the button's text: a worker that
    // outlived its stop wait is still cancelled by a click.
    if (worker_ && worker_->isRunning())
        cancel_login();
    else
        start_login();
}

void LoginGateDialog::start_login() {
    login_btn_->setText(QStringLiteral("Cancel"));
    status_label_->setText(QStringLiteral("Opening your browser — log in there, then come back here."));
    address_fallback_->hide();
    // The previous attempt's worker stays in worker_ after it ends, so it is given up here before
    // the pointer is overwritten.
    release_worker();
    // Created without a parent: a parent would delete it along with the dialog even while its
    // thread runs.
    worker_ = new LoginFlowWorker(dashboard_url_);
    worker_->set_url_opener(url_opener_);
    // The signals are emitted on the worker's thread but the dialog lives on the GUI thread, so Qt
    // queues them and the handlers may touch widgets.
    connect(worker_, &LoginFlowWorker::succeeded, this, &LoginGateDialog::on_login_succeeded);
    connect(worker_, &LoginFlowWorker::failed, this, &LoginGateDialog::on_login_failed);
    connect(worker_, &LoginFlowWorker::browser_unavailable, this, &LoginGateDialog::on_browser_unavailable);
    // The dialog is the context object, so the lambda runs on the GUI thread as well and the
    // disconnect in release_worker() removes it too.
    connect(worker_, &LoginFlowWorker::timed_out, this,
            [this] { on_login_failed(QStringLiteral("Login timed out — try again.")); });
    worker_->start();
}

void LoginGateDialog::cancel_login() {
    login_btn_->setEnabled(false);
    status_label_->setText(QStringLiteral("Cancelling…"));
    // A worker that sees the stop request ends without a signal, so the button and the text are
    // put back here and not by a handler.
    stop_worker();
    reset_login_button();
    address_fallback_->hide();  // its listener is closed
    status_label_->setText(QStringLiteral("Login cancelled. Click Log In to try again."));
}

void LoginGateDialog::stop_worker() {
    if (!worker_ || !worker_->isRunning()) return;
    worker_->stop_requested = true;
    // Blocks the GUI thread for up to three seconds and may return with the thread still running,
    // so callers must not treat the worker as finished.
    worker_->wait(QDeadlineTimer(kStopWaitMs));
}

void LoginGateDialog::reset_login_button() {
    login_btn_->setEnabled(true);
    login_btn_->setText(QStringLiteral("Log In"));
}

void LoginGateDialog::on_login_succeeded(const QString& token) {
    // Kept in memory until the profile is fetched; a failure clears it again before anything is
    // saved here.
    cfg_.desktop_auth_token = token;
    Profile fetched;
    try {
        // Runs on the GUI thread, so the dialog does not react until the dashboard answers or the
        // request times out.
        fetched = fetch_profile(dashboard_url_, token);
    } catch (const DesktopAuthError& e) {
        cfg_.desktop_auth_token.clear();
        on_login_failed(e.message());
        return;
    }
    // Handed to the dialog's owner through the public member; remember_profile() is not called
    // here, so the saved copy and its stamp stay as they were.
    profile = std::move(fetched);
    cfg_.save();
    accept();
}

// Shared by a failed attempt, a time-out and a failed profile fetch. The dialog stays open, so
// another click can start a new attempt.
void LoginGateDialog::on_login_failed(const QString& message) {
    reset_login_button();
    address_fallback_->hide();  // its listener is closed
    status_label_->setText(message);
}

void LoginGateDialog::on_browser_unavailable(const QUrl& login_page) {
    // The attempt still waits for the callback: the page opened by hand
    // completes it.
    status_label_->setText(QStringLiteral("Waiting for you to log in at the address below."));
    address_fallback_->show_address(login_page);
}

}  // namespace sorvane::account
