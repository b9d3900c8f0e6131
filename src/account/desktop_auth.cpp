/*
 * Links the program to a dashboard account: it fetches the profile with a bearer token, keeps a
 * stamped copy in the settings, and gets a new token through a browser login.
 * resolve_startup_profile() asks the dashboard first and turns to the saved copy only when the
 * failure is something other than a 401. LoginFlowWorker runs one login attempt: it listens on a
 * local port, has the login page opened with that port and a random state, then serves requests
 * until a token arrives, the time runs out or a stop is requested. Stamping and age checks read
 * the same replaceable clock, which a mutex guards.
 */
#include "account/desktop_auth.h"

#include "core/process_state.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QMutex>
#include <QRegularExpression>
#include <QThread>
#include <QTimeZone>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "account/login_listener.h"
#include "core/config.h"
#include "core/secrets.h"
#include "core/time_util.h"
#include "services/http_client.h"

namespace sorvane::account {

namespace {

constexpr qint64 kMicrosPerDay = 86'400'000'000LL;
// Waits for a connection are kept short so a stop request is seen quickly;
// the time limit is checked before each one.
constexpr int kAcceptWaitMs = 250;
// How long a worker waits for the GUI thread to say whether a browser opened.
constexpr std::chrono::seconds kOpenAnswerWait{2};

struct ClockHolder {
    QMutex mutex;
    std::function<qint64()> clock;
};

// Built on first use, so it is ready even for a call made while other static objects are still
// being set up.
ClockHolder& clock_holder() {
    static ClockHolder holder;
    return holder;
}

Profile parse_profile(const QByteArray& body) {
    Profile value;
    try {
        value = core::parse_json(body);
    } catch (const Error&) {
        // Rethrown as the type that fetch_profile() promises, so callers with a DesktopAuthError
        // handler treat a garbled body like any other failed request.
        throw DesktopAuthError("Dashboard returned an unreadable response.");
    }
    // Every user of the profile reads it as an object.
    if (!value.is_object()) throw DesktopAuthError("Dashboard returned an unreadable response.");
    return value;
}

// The empty check comes first because front() on an empty string is undefined.
bool is_marker_key(const std::string& key) { return !key.empty() && key.front() == '_'; }

}  // namespace

namespace detail {

QString trim_trailing_slashes(const QString& url) {
    qsizetype end = url.size();
    while (end > 0 && url.at(end - 1) == QLatin1Char('/')) --end;
    return url.left(end);
}

QString iso_utc_micro(qint64 micros_since_epoch) {
    qint64 seconds = micros_since_epoch / 1'000'000;
    qint64 micros = micros_since_epoch % 1'000'000;
    // Division truncates toward zero, so a time before the epoch leaves a negative remainder. For
    // -250000 the borrow turns 0 s and -250000 into -1 s and 750000, which prints as
    // 23:59:59.750000 on the day before.
    if (micros < 0) {
        micros += 1'000'000;
        --seconds;
    }
    const QDateTime when = QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc());
    QString text = when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // Padded to six digits, so 250 microseconds become ".000250" and not ".250".
    if (micros != 0) text += QStringLiteral(".%1").arg(micros, 6, 10, QLatin1Char('0'));
    return text + QStringLiteral("+00:00");
}

std::optional<qint64> parse_iso_utc_micro(const QString& text) {
    // The toolkit keeps milliseconds only: take the fraction off and add it
    // back to the microsecond.
    static const QRegularExpression fraction(QStringLiteral("(\\d{2}:\\d{2}:\\d{2})[.,](\\d+)"));
    QString rest = text.trimmed();
    qint64 micros = 0;
    const QRegularExpressionMatch m = fraction.match(rest);
    if (m.hasMatch()) {
        // Brought to exactly six digits: "25" becomes "250000", and "1234567" is cut to "123456"
        // without rounding.
        const QString digits = m.captured(2).left(6).leftJustified(6, QLatin1Char('0'));
        micros = digits.toLongLong();
        // Only the fraction goes, and an offset behind it stays for the parser:
        // "09:30:00.25+02:00" becomes "09:30:00+02:00".
        rest.replace(m.capturedStart(), m.capturedLength(), m.captured(1));
    }
    const std::optional<QDateTime> when = core::parse_iso(rest);
    if (!when) return std::nullopt;
    // The fraction counts forward from the whole second before the epoch too, which undoes the
    // borrow in iso_utc_micro(): -1 s and 750000 give -250000.
    return when->toSecsSinceEpoch() * 1'000'000 + micros;
}

void set_utc_clock(std::function<qint64()> clock) {
    auto& h = clock_holder();
    QMutexLocker lock(&h.mutex);
    h.clock = std::move(clock);
}

qint64 utc_now_micro() {
    {
        auto& h = clock_holder();
        QMutexLocker lock(&h.mutex);
        // Runs with the lock held, and QMutex is not recursive: a replacement clock that calls
        // utc_now_micro() or set_utc_clock() would deadlock.
        if (h.clock) return h.clock();
    }
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Gives 22 characters from letters, digits, "-" and "_", which need no escaping in the login
// address. A "+" from plain Base64 could come back from form decoding as a space and fail the
// comparison.
QString new_login_state() {
    return QString::fromLatin1(
        core::secure_random_bytes(16).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace detail

Profile fetch_profile(const QString& dashboard_url, const QString& token) {
    // Deliberately not LoginInvalidError: with a token but no address, resolve_startup_profile()
    // can still use the saved copy.
    if (dashboard_url.isEmpty() || token.isEmpty()) throw DesktopAuthError("Not logged in.");

    services::HttpRequest request;
    request.url = QUrl(detail::trim_trailing_slashes(dashboard_url) + QStringLiteral("/api/desktop/me"));
    request.headers.append({"Authorization", "Bearer " + token.toUtf8()});
    request.timeout_seconds = detail::TIMEOUT_SECONDS;
    request.max_body_bytes = detail::MAX_PROFILE_BYTES;
    // A redirect must not carry the bearer token to another address.
    request.follow_redirects = false;

    services::HttpResponse response;
    try {
        response = services::http_send(request);
    } catch (const Error& e) {
        throw DesktopAuthError(QStringLiteral("Couldn't reach the dashboard (%1).").arg(e.message()));
    }
    // The 401 is singled out because it alone rules out the saved copy at start; a 500 or a 302
    // falls to the general error below.
    if (response.status == 401) throw LoginInvalidError("Your login has ended -- please log in again.");
    if (response.status != 200)
        throw DesktopAuthError(QStringLiteral("Dashboard returned an error (HTTP %1).").arg(response.status));
    return parse_profile(response.body);
}

void remember_profile(core::Config& cfg, const Profile& profile) {
    // Filled key by key so that markers such as "_offline" stay out of the settings. A profile
    // that is not an object leaves this empty, which cached_profile_if_fresh() reads as no saved
    // copy.
    Profile stored = Profile::object();
    if (profile.is_object())
        for (auto it = profile.begin(); it != profile.end(); ++it)
            if (!is_marker_key(it.key())) stored[it.key()] = it.value();
    cfg.desktop_profile_cache = std::move(stored);
    cfg.desktop_profile_cached_at = detail::iso_utc_micro(detail::utc_now_micro());
    cfg.save();
}

std::optional<Profile> cached_profile_if_fresh(const core::Config& cfg, int max_age_days) {
    const Profile& cache = cfg.desktop_profile_cache;
    if (!cache.is_object() || cache.empty() || cfg.desktop_profile_cached_at.isEmpty()) return std::nullopt;
    const std::optional<qint64> stamp = detail::parse_iso_utc_micro(cfg.desktop_profile_cached_at);
    if (!stamp) return std::nullopt;
    const qint64 age = detail::utc_now_micro() - *stamp;
    // The limit itself still passes: with 14 days, an age of exactly 1,209,600,000,000
    // microseconds is fresh and one more is not.
    if (age > qint64(max_age_days) * kMicrosPerDay) return std::nullopt;
    return cache;
}

StartupProfile resolve_startup_profile(core::Config& cfg, const QString& dashboard_url, ProfileFetch fetch) {
    if (cfg.desktop_auth_token.isEmpty()) return {std::nullopt, QString::fromLatin1(SOURCE_LOGIN_REQUIRED)};
    Profile profile;
    try {
        profile =
            fetch ? fetch(dashboard_url, cfg.desktop_auth_token) : fetch_profile(dashboard_url, cfg.desktop_auth_token);
    } catch (const LoginInvalidError&) {
        // This handler has to stand before the one for DesktopAuthError, its base class, or a 401
        // would be answered with the saved copy.
        return {std::nullopt, QString::fromLatin1(SOURCE_LOGIN_REQUIRED)};
    } catch (const DesktopAuthError&) {
        // This is a copy, so the two markers set on it below do not touch the settings.
        std::optional<Profile> cached = cached_profile_if_fresh(cfg);
        if (!cached) return {std::nullopt, QString::fromLatin1(SOURCE_LOGIN_REQUIRED)};
        (*cached)["_offline"] = true;
        (*cached)["_cached_at"] = core::to_std(cfg.desktop_profile_cached_at);
        return {std::move(cached), QString::fromLatin1(SOURCE_OFFLINE)};
    }
    // Outside the try block, so an error while saving goes to the caller and is not taken for an
    // unreachable dashboard.
    remember_profile(cfg, profile);
    return {std::move(profile), QString::fromLatin1(SOURCE_ONLINE)};
}

ProfileRefreshWorker::ProfileRefreshWorker(const QString& dashboard_url, const QString& token, QObject* parent)
    : GuardedThread(parent), dashboard_url_(dashboard_url), token_(token) {
    setObjectName(QStringLiteral("ProfileRefreshWorker"));
}

void ProfileRefreshWorker::work() {
    Profile profile;
    try {
        profile = fetch_profile(dashboard_url_, token_);
    } catch (const LoginInvalidError&) {
        emit invalid();
        return;
    } catch (const DesktopAuthError&) {
        // A failed refresh is silent; the caller keeps its profile.
        return;
    }
    emit succeeded(profile);
}

UrlOpener default_url_opener() {
    return [](const QUrl& url) {
        QCoreApplication* app = QCoreApplication::instance();
        // Without an application object there is no GUI thread to ask, so the page counts as not
        // opened.
        if (!app) return false;
        // The desktop shell is asked from the GUI thread only.
        if (QThread::currentThread() == app->thread()) return QDesktopServices::openUrl(url);
        struct Answer {
            std::mutex mutex;
            std::condition_variable ready;
            std::optional<bool> opened;
        };
        // Shared ownership, because the worker may give up waiting and return before the queued
        // call runs; references to its locals would then dangle.
        auto answer = std::make_shared<Answer>();
        QMetaObject::invokeMethod(
            app,
            [url, answer] {
                const bool opened = QDesktopServices::openUrl(url);
                {
                    // Set under the mutex, so the answer cannot slip in between the waiter's check
                    // and its sleep and leave it unnoticed.
                    std::lock_guard lock(answer->mutex);
                    answer->opened = opened;
                }
                answer->ready.notify_all();
            },
            Qt::QueuedConnection);
        // The GUI thread may be busy, even waiting for this very worker:
        // then the page counts as opened rather than block a stop.
        std::unique_lock lock(answer->mutex);
        // The predicate covers an answer that came before the wait began as well as spurious
        // wake-ups. After a time-out the queued call can still open the page, but its result is no
        // longer read.
        if (!answer->ready.wait_for(lock, kOpenAnswerWait, [&] { return answer->opened.has_value(); })) return true;
        return *answer->opened;
    };
}

LoginFlowWorker::LoginFlowWorker(const QString& dashboard_url, QObject* parent)
    : GuardedThread(parent),
      dashboard_url_(detail::trim_trailing_slashes(dashboard_url)),
      url_opener_(default_url_opener()) {
    setObjectName(QStringLiteral("LoginFlowWorker"));
}

void LoginFlowWorker::work() {
    if (dashboard_url_.isEmpty()) {
        emit failed(QStringLiteral("No dashboard URL configured."));
        return;
    }
    const QString state = detail::new_login_state();

    detail::LoginCallbackListener listener;
    try {
        // Must come before the login address is built, since the system picks the port only here.
        listener.listen();
    } catch (const detail::ListenerError& e) {
        emit failed(QStringLiteral("Couldn't start the local login listener (%1).").arg(e.message()));
        return;
    }

    const QUrl login_page(QStringLiteral("%1/desktop-login?callback_port=%2&state=%3")
                              .arg(dashboard_url_)
                              .arg(listener.port())
                              .arg(state));
    // An empty opener skips this step: nothing is opened and no signal is sent.
    if (url_opener_ && !url_opener_(login_page)) emit browser_unavailable(login_page);

    // Started after the opener returns, so time spent waiting for the GUI thread does not shorten
    // the user's time to log in.
    const QDeadlineTimer deadline(time_limit_);
    // Also handed to serve_one(), so a client that is slow to send its request cannot delay a stop
    // or the time limit.
    const auto give_up = [&] { return stop_requested.load() || deadline.hasExpired(); };
    // Requests that bring no token, such as one for another path, leave this empty and the wait
    // goes on.
    while (!listener.captured_token) {
        // Tested before the time limit, so an attempt that is both cancelled and expired ends
        // without a signal.
        if (stop_requested.load()) return;  // the listener closes on the way out
        if (deadline.hasExpired()) {
            listener.close();
            emit timed_out();
            return;
        }
        // With 5000 ms left this waits 250 ms, with 90 ms left only 90. The lower bound covers a
        // deadline that passes just after the check above.
        const int wait = int(std::clamp<qint64>(deadline.remainingTime(), 1, kAcceptWaitMs));
        listener.serve_one(wait, give_up);
    }
    listener.close();

    // A stop may come while the last request is served; the token is then dropped without a
    // signal.
    if (stop_requested.load()) return;
    // A callback without a state leaves an empty optional, which never equals the string, so it
    // fails here too.
    if (listener.captured_state != state) {
        emit failed(QStringLiteral("Login response didn't match -- please try again."));
        return;
    }
    emit succeeded(*listener.captured_token);
}

void LoginFlowWorker::report_unexpected(const QString& message) {
    // Someone is waiting for this attempt: end it visibly unless it was
    // cancelled.
    if (!stop_requested.load()) emit failed(QStringLiteral("Login failed: %1").arg(message));
}

namespace {
// Back to a fresh process's state between the jobs of one process.
[[maybe_unused]] const bool kResetRegistered = core::process_state::add_reset([] {
    // Drops a replacement clock left by the previous job, so later stamps and age checks read
    // system time.
    detail::set_utc_clock({});
});
}  // namespace

}  // namespace sorvane::account
