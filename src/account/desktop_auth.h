#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>

#include "core/error.h"
#include "core/guarded_thread.h"
#include "core/json.h"

namespace sorvane::core {
struct Config;
}

namespace sorvane::account {

// The account profile as the dashboard sends it: a JSON object whose members
// keep their order. Keys starting with "_" are in-memory markers only.
using Profile = core::Json;

// How many days a saved profile lets the program start without reaching the
// dashboard.
inline constexpr int OFFLINE_GRACE_DAYS = 14;

namespace detail {
inline constexpr int TIMEOUT_SECONDS = 10;
// A profile is a handful of short fields; anything near this is not one.
inline constexpr qint64 MAX_PROFILE_BYTES = 1024 * 1024;
inline constexpr int LOGIN_TIMEOUT_SECONDS = 300;
}  // namespace detail

// Start-up sources.
inline constexpr const char* SOURCE_ONLINE = "online";
inline constexpr const char* SOURCE_OFFLINE = "offline";
inline constexpr const char* SOURCE_LOGIN_REQUIRED = "login_required";

// Any failure of a profile call, including a dashboard that cannot be
// reached (which says nothing about whether the login is still good).
class DesktopAuthError : public Error {
public:
    using Error::Error;
};

// The dashboard answered 401: the stored login has ended for good.
class LoginInvalidError : public DesktopAuthError {
public:
    using DesktopAuthError::DesktopAuthError;
};

// GET <dashboard_url>/api/desktop/me with the bearer token. Blocks the
// calling thread (10 s time-out). Throws LoginInvalidError on 401 and
// DesktopAuthError on every other failure; the result is always an object.
Profile fetch_profile(const QString& dashboard_url, const QString& token);

// Stores the profile without its "_" keys, stamped with the current UTC time,
// and saves the settings (a failed save reaches the caller).
void remember_profile(core::Config& cfg, const Profile& profile);

// A copy of the saved profile when there is one and it is at most
// `max_age_days` old (a stamp in the future counts as fresh).
std::optional<Profile> cached_profile_if_fresh(const core::Config& cfg, int max_age_days = OFFLINE_GRACE_DAYS);

using ProfileFetch = std::function<Profile(const QString& dashboard_url, const QString& token)>;

struct StartupProfile {
    std::optional<Profile> profile;  // empty exactly when a login is required
    QString source;                  // SOURCE_ONLINE, SOURCE_OFFLINE or SOURCE_LOGIN_REQUIRED
};

// The decision at start: online with a fresh answer, offline on a saved copy
// within the grace period when the dashboard fails for any reason but 401,
// otherwise a login is required. `fetch` defaults to fetch_profile.
StartupProfile resolve_startup_profile(core::Config& cfg, const QString& dashboard_url, ProfileFetch fetch = {});

// One background profile request. Emits `succeeded` with the fresh profile,
// `invalid` when the login has ended, nothing on any other failure.
class ProfileRefreshWorker : public core::GuardedThread {
    Q_OBJECT
public:
    ProfileRefreshWorker(const QString& dashboard_url, const QString& token, QObject* parent = nullptr);

signals:
    void succeeded(const sorvane::account::Profile& profile);
    void invalid();

protected:
    void work() override;

private:
    const QString dashboard_url_;
    const QString token_;
};

// Opens an address in the user's browser; false when no browser could be
// opened. The default goes through QDesktopServices; tests give their own.
using UrlOpener = std::function<bool(const QUrl& url)>;
UrlOpener default_url_opener();

// One browser login attempt: a listener on 127.0.0.1 (port chosen by the
// system), the dashboard's login page opened with that port and a fresh
// random state, then a wait for the callback carrying the token and the same
// state. At most one signal per attempt, none when stopped.
class LoginFlowWorker : public core::GuardedThread {
    Q_OBJECT
public:
    explicit LoginFlowWorker(const QString& dashboard_url, QObject* parent = nullptr);

    // Set by the owner to cancel; read by the worker between its steps.
    std::atomic<bool> stop_requested{false};

    // Both must be set before start().
    void set_url_opener(UrlOpener opener) { url_opener_ = std::move(opener); }
    void set_time_limit(std::chrono::milliseconds limit) { time_limit_ = limit; }

signals:
    void succeeded(const QString& token);
    void failed(const QString& message);
    void timed_out();
    // No browser could be opened on the login page; the attempt goes on, so
    // the page can still be opened by hand.
    void browser_unavailable(const QUrl& login_page);

protected:
    void work() override;
    void report_unexpected(const QString& message) override;

private:
    const QString dashboard_url_;  // trailing "/" removed
    UrlOpener url_opener_;
    std::chrono::milliseconds time_limit_{std::chrono::seconds(detail::LOGIN_TIMEOUT_SECONDS)};
};

namespace detail {

// The base address without its trailing "/" characters.
QString trim_trailing_slashes(const QString& url);

// "2026-03-01T09:30:00.250000+00:00"; the fraction is left out when the
// microseconds are zero.
QString iso_utc_micro(qint64 micros_since_epoch);
// Microseconds since the epoch of an ISO 8601 date and time; a value without
// an offset is taken as UTC. Nothing when it does not parse.
std::optional<qint64> parse_iso_utc_micro(const QString& text);

// The clock behind remember_profile and the freshness check (microseconds
// since the epoch, UTC). An empty function restores the system clock.
void set_utc_clock(std::function<qint64()> clock);
qint64 utc_now_micro();

// 16 random bytes as unpadded URL-safe Base64.
QString new_login_state();

}  // namespace detail
}  // namespace sorvane::account
