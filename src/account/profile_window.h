#pragma once

#include <QDialog>
#include <QString>

#include "account/desktop_auth.h"

class QLabel;

namespace sorvane::core {
struct Config;
}

namespace sorvane::account {

class AddressFallback;

// Shows who is logged in, a note when the details come from the offline
// copy, and a button to the account settings page. Closing only hides it and
// remembers its size.
class ProfileWindow : public QDialog {
    Q_OBJECT
public:
    ProfileWindow(core::Config& cfg, const Profile& profile, QWidget* parent = nullptr);

    // Shows a newer profile in place.
    void update_profile(const Profile& profile);

    void done(int result) override;

    // The dashboard whose settings page opens (the built-in address by
    // default) and the way the browser is opened; for tests.
    void set_dashboard_url(const QString& url) { dashboard_url_ = url; }
    void set_url_opener(UrlOpener opener) { url_opener_ = std::move(opener); }

    // Row values and the note as shown.
    QString username_text() const;
    QString display_name_text() const;
    QString email_text() const;
    QString public_id_text() const;
    QString offline_text() const;
    bool offline_note_visible() const;
    // The settings address, shown when no browser could be opened.
    AddressFallback* address_fallback() const { return address_fallback_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void update_offline_note(const Profile& profile);
    void open_dashboard_settings();

    core::Config& cfg_;
    QString dashboard_url_;
    UrlOpener url_opener_;
    QLabel* username_label_ = nullptr;
    QLabel* display_name_label_ = nullptr;
    QLabel* email_label_ = nullptr;
    QLabel* public_id_label_ = nullptr;
    QLabel* offline_label_ = nullptr;
    AddressFallback* address_fallback_ = nullptr;
};

namespace detail {
// " as of 05 Mar 2026, 14:07" for a stamp that parses (shown in local time;
// a stamp without an offset is local already), otherwise empty.
QString offline_date_part(const QString& cached_at);
}  // namespace detail

}  // namespace sorvane::account
