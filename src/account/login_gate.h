#pragma once

#include <QDialog>
#include <QString>
#include <optional>

#include "account/desktop_auth.h"

class QLabel;
class QPushButton;

namespace sorvane::core {
struct Config;
}

namespace sorvane::account {

class AddressFallback;

// The modal login dialog: runs one browser login at a time, then stores the
// token, fetches the profile and saves the settings before closing accepted.
// Declining in any way stops a running login first.
class LoginGateDialog : public QDialog {
    Q_OBJECT
public:
    // `mandatory` only picks the decline button's text ("Quit" / "Not now");
    // an empty `message` gives the standard intro.
    explicit LoginGateDialog(core::Config& cfg, QWidget* parent = nullptr, bool mandatory = true,
                             const QString& message = {});
    ~LoginGateDialog() override;

    // Set once a login succeeded and its profile was fetched.
    std::optional<Profile> profile;

    void reject() override;

    // The dashboard to log in against (the built-in address by default) and
    // the way the browser is opened; for tests.
    void set_dashboard_url(const QString& url) { dashboard_url_ = url; }
    void set_url_opener(UrlOpener opener) { url_opener_ = std::move(opener); }

    // The current attempt, or none before the first one.
    LoginFlowWorker* worker() const { return worker_; }
    QPushButton* login_button() const { return login_btn_; }
    QPushButton* decline_button() const { return decline_btn_; }
    QString status_text() const;
    // The login address, shown when no browser could be opened.
    AddressFallback* address_fallback() const { return address_fallback_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void on_login_button_clicked();
    void start_login();
    void cancel_login();
    void reset_login_button();
    void on_login_succeeded(const QString& token);
    void on_login_failed(const QString& message);
    void on_browser_unavailable(const QUrl& login_page);
    void stop_worker();
    void release_worker();

    core::Config& cfg_;
    QString dashboard_url_;
    UrlOpener url_opener_;
    LoginFlowWorker* worker_ = nullptr;
    QLabel* status_label_ = nullptr;
    AddressFallback* address_fallback_ = nullptr;
    QPushButton* login_btn_ = nullptr;
    QPushButton* decline_btn_ = nullptr;
};

}  // namespace sorvane::account
