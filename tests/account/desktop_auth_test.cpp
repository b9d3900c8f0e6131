/*
 * Exercises the desktop account code against a local fake HTTP server and a fixed clock: fetching
 * a profile with a bearer token, storing it as a dated copy, judging the age of that copy,
 * choosing between online, offline and login at startup, and reporting a refresh through a
 * worker's signals. The clock stands at kNow and saved copies are dated relative to it, so age
 * limits can be hit to the microsecond. Calls that are meant to fail go through catch_fetch, which
 * turns an exception into values that can be compared. The startup cases also expect that no
 * settings file exists when they begin.
 */
#include "account/desktop_auth.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <functional>

#include "core/config.h"
#include "core/paths.h"
#include "support/test_helpers.h"
#include "support/fake_http_server.h"
#include "support/hostile_replies.h"
#include "support/qt_printers.h"

namespace acc = sorvane::account;
namespace detail = sorvane::account::detail;
using sorvane::account::DesktopAuthError;
using sorvane::account::LoginInvalidError;
using sorvane::account::Profile;
using sorvane::core::Config;
using sorvane::testing::FakeHttpServer;
using sorvane::testing::FakeResponse;

namespace {

const QString kMePath = "/api/desktop/me";
// Microseconds, the unit of the clock and of the parsed stamps.
constexpr qint64 kDay = 86'400'000'000LL;
constexpr qint64 kSecond = 1'000'000LL;
// 2026-03-01T09:30:00.250000+00:00
constexpr qint64 kNow = 1772357400LL * kSecond + 250'000;


struct Caught {
    QString kind;  // "invalid", "auth" or "none"
    QString message;
};

// The LoginInvalidError handler stands before the DesktopAuthError one, so an error that matches
// both is reported as "invalid". Any other exception leaves this function uncaught.
Caught catch_fetch(const std::function<void()>& call) {
    try {
        call();
    } catch (const LoginInvalidError& e) {
        return {"invalid", e.message()};
    } catch (const DesktopAuthError& e) {
        return {"auth", e.message()};
    }
    return {"none", {}};
}

// A file that is absent or can't be opened also gives an empty array, so callers can use an empty
// result to mean that nothing was saved.
QByteArray config_file() {
    QFile f(sorvane::core::config_path());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class DesktopAuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Time stands still during a test: a stamp taken late in it equals one taken at its start,
        // so stamps can be compared as whole strings.
        detail::set_utc_clock([] { return kNow; });
    }
    // The clock is set through a free function, not held by the fixture, so it would outlast the
    // test if it were not cleared here.
    void TearDown() override { detail::set_utc_clock({}); }

    // A saved copy whose stamp lies `age` microseconds before now.
    static Config with_copy(qint64 age, const QString& token = "tok") {
        // Everything a startup decision reads is filled in: token, profile and stamp. An age of
        // kDay, for example, gives the stamp 2026-02-28T09:30:00.250000+00:00.
        Config cfg;
        cfg.desktop_auth_token = token;
        cfg.desktop_profile_cache = Profile{{"username", "kana"}, {"public_id", 7}};
        cfg.desktop_profile_cached_at = detail::iso_utc_micro(kNow - age);
        return cfg;
    }

    // Made anew for each test, so routes and recorded requests don't carry over from one test to
    // the next.
    FakeHttpServer server;
};

TEST_F(DesktopAuthTest, RequestCarriesOnlyTheBearerAndIgnoresTrailingSlashes) {
    server.route("GET", kMePath, FakeResponse::json(R"({"username":"kana"})"));
    // No slash, one and three must all lead to the same request. A slash left in place would be
    // doubled before the path, miss the route and show up in req.path.
    for (const char* suffix : {"", "/", "///"}) {
        // Emptied in each round, so that the count of 1 and first() below belong to this suffix
        // alone.
        server.clear_requests();
        const Profile p = acc::fetch_profile(server.base_url() + suffix, "secret-token");
        EXPECT_EQ(p, (Profile{{"username", "kana"}})) << suffix;
        ASSERT_EQ(server.request_count(), 1);
        const auto req = server.requests().first();
        EXPECT_EQ(req.method, "GET");
        EXPECT_EQ(req.path, kMePath);
        EXPECT_TRUE(req.query.isEmpty());
        EXPECT_EQ(req.headers.value("authorization"), "Bearer secret-token");
    }
}

TEST_F(DesktopAuthTest, FailuresCarryTheirMessages) {
    // Each route puts its own prefix before kMePath, so a case picks its failure through the base
    // address alone and one server is enough for them all.
    server.route("GET", "/s401" + kMePath, FakeResponse::json("{}", 401));
    server.route("GET", "/s500" + kMePath, FakeResponse::text("oops", 500));
    server.route("GET", "/html" + kMePath, [](const auto&) {
        FakeResponse r = FakeResponse::text("<!doctype html><html><body>Sign in</body></html>");
        r.content_type = "text/html";
        return r;
    });
    // This and the next two answers are valid JSON but not objects. Parsing succeeds, so the
    // refusal has to come from a look at the type of the value.
    server.route("GET", "/list" + kMePath, FakeResponse::json("[1, 2]"));
    server.route("GET", "/null" + kMePath, FakeResponse::json("null"));
    server.route("GET", "/number" + kMePath, FakeResponse::json("42"));
    // Redirects are not followed: the token must not travel on.
    server.route("GET", "/moved" + kMePath, [this](const auto&) {
        FakeResponse r = FakeResponse::text("", 302);
        r.headers.append({"Location", (server.base_url() + "/elsewhere").toUtf8()});
        return r;
    });
    const QString base = server.base_url();
    // A closed port on this machine refuses the connection, so this failure needs no outside
    // network.
    const QString unreachable = QString("http://127.0.0.1:%1").arg(sorvane::testing::closed_local_port());

    struct Case {
        QString url, token, kind, message;
    };
    // Of these failures the 401 alone is "invalid". The others say nothing about whether the token
    // is still good, so they must stay "auth", which lets a caller keep the login.
    const std::vector<Case> cases = {
        {base + "/s401", "t", "invalid", "Your login has ended -- please log in again."},
        {base + "/s500", "t", "auth", "Dashboard returned an error (HTTP 500)."},
        {base + "/moved", "t", "auth", "Dashboard returned an error (HTTP 302)."},
        {base + "/html", "t", "auth", "Dashboard returned an unreadable response."},
        {base + "/list", "t", "auth", "Dashboard returned an unreadable response."},
        {base + "/null", "t", "auth", "Dashboard returned an unreadable response."},
        {base + "/number", "t", "auth", "Dashboard returned an unreadable response."},
        {unreachable, "t", "auth", "Couldn't reach the dashboard (connection refused)."},
        {"", "t", "auth", "Not logged in."},
        {base, "", "auth", "Not logged in."},
    };
    for (const auto& c : cases) {
        const Caught got = catch_fetch([&] { acc::fetch_profile(c.url, c.token); });
        EXPECT_EQ(got.kind, c.kind) << c.url.toStdString();
        EXPECT_EQ(got.message, c.message) << c.url.toStdString();
    }
    for (const auto& req : server.requests()) EXPECT_NE(req.path, "/elsewhere");
    // The two "Not logged in." cases sent nothing.
    EXPECT_EQ(server.request_count(), 7);
}

// A broken or hostile dashboard is an ordinary failure of the request, and
// the token never reaches a message.
TEST_F(DesktopAuthTest, HostileDashboardRepliesAreOrdinaryFailures) {
    using sorvane::testing::Hostile;
    // Has to stay in scope for the whole loop, as the dripping reply ends only when a time limit
    // is reached.
    sorvane::testing::ShortTimeLimits short_limits;
    const QString token = "TOKEN-abc123";
    for (const auto& h : sorvane::testing::kHostileReplies) {
        SCOPED_TRACE(h.name);
        // The path is routed again in each round, and the newest handler has to answer. The kind
        // is copied into the handler, which therefore doesn't depend on the loop variable.
        server.route("GET", kMePath, [kind = h.kind](const auto& r) { return hostile_answer(kind, r); });
        const Caught got = catch_fetch([&] { acc::fetch_profile(server.base_url(), token); });
        EXPECT_EQ(got.kind, "auth");
        EXPECT_FALSE(got.message.contains(token));
        // The texts for the huge and the dripping reply go on with the limit itself, so only the
        // start is compared and the test holds whatever the limits are. Kinds not named here must
        // end as HTTP 500.
        const char* expected = h.kind == Hostile::Nested ? "Dashboard returned an unreadable response."
                               : h.kind == Hostile::Huge ? "Couldn't reach the dashboard (the answer is larger than"
                               : h.kind == Hostile::Drip ? "Couldn't reach the dashboard (no complete answer within"
                                                         : "Dashboard returned an error (HTTP 500).";
        EXPECT_TRUE(got.message.startsWith(expected)) << got.message.toStdString();
    }
    // The message alone would not show whether the client first read the huge answer to its end.
    // This bound on what the server got rid of does.
    EXPECT_LT(server.filler_sent(), sorvane::testing::kHugeSentBound);
}

TEST_F(DesktopAuthTest, RememberDropsMarkersKeepsOrderAndStampsMicroseconds) {
    Config cfg;
    // "z" before "a" shows that the order of insertion is kept, not an alphabetical one. The null
    // shows that a key without a value is stored too, while the two keys with a leading underscore
    // are left out.
    const Profile profile = {{"z", 1}, {"_offline", true}, {"username", "kana"}, {"_x", "y"}, {"a", nullptr}};
    acc::remember_profile(cfg, profile);
    EXPECT_EQ(cfg.desktop_profile_cache.dump(), R"({"z":1,"username":"kana","a":null})");
    EXPECT_EQ(cfg.desktop_profile_cached_at, "2026-03-01T09:30:00.250000+00:00");
    // The test never saves the settings itself, so a matching copy on disk proves that
    // remember_profile did.
    const Config loaded = Config::load();
    EXPECT_EQ(loaded.desktop_profile_cache, cfg.desktop_profile_cache);
    EXPECT_EQ(loaded.desktop_profile_cached_at, cfg.desktop_profile_cached_at);

    // This moment falls on a whole second, where the stamp leaves the fraction out instead of
    // writing six zeros.
    detail::set_utc_clock([] { return kNow - 250'000; });
    acc::remember_profile(cfg, profile);
    EXPECT_EQ(cfg.desktop_profile_cached_at, "2026-03-01T09:30:00+00:00");
}

TEST_F(DesktopAuthTest, StampsParseToTheMicrosecond) {
    struct Case {
        QString text;
        std::optional<qint64> micros;
    };
    const qint64 base = 1772357400LL * kSecond;
    // A short fraction is read as a decimal, so .5 is 500,000 microseconds and not 5, and 10:30 at
    // +01:00 is 09:30 in UTC. Text that can't be read gives nullopt, not 0, which would be a real
    // moment in 1970.
    const std::vector<Case> cases = {
        {"2026-03-01T09:30:00.250000+00:00", base + 250'000},
        {"2026-03-01T09:30:00.000001+00:00", base + 1},
        {"2026-03-01T09:30:00+00:00", base},
        {"2026-03-01T09:30:00Z", base},
        {"2026-03-01T10:30:00.5+01:00", base + 500'000},
        {"2026-03-01T09:30:00", base},  // no offset: UTC
        {"yesterday", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::parse_iso_utc_micro(c.text), c.micros) << c.text.toStdString();
    // In writing, the fraction is padded to six digits. Without the padding one microsecond would
    // read as a tenth of a second.
    EXPECT_EQ(detail::iso_utc_micro(base + 1), "2026-03-01T09:30:00.000001+00:00");
}

TEST_F(DesktopAuthTest, SavedCopyFreshness) {
    struct Case {
        const char* name;
        std::function<void(Config&)> change;
        bool fresh;
    };
    // Each change is made to a copy aged exactly 14 days, the greatest age that is still fresh.
    // One microsecond more is already too old, so the age must not be rounded to seconds or days
    // before the comparison. A stamp ahead of the clock counts as fresh, but one that can't be
    // read does not.
    const std::vector<Case> cases = {
        {"exactly 14 days", [](Config&) {}, true},
        {"14 days and 1 s",
         [](Config& c) { c.desktop_profile_cached_at = detail::iso_utc_micro(kNow - 14 * kDay - kSecond); }, false},
        {"14 days and 1 us",
         [](Config& c) { c.desktop_profile_cached_at = detail::iso_utc_micro(kNow - 14 * kDay - 1); }, false},
        {"in the future", [](Config& c) { c.desktop_profile_cached_at = detail::iso_utc_micro(kNow + kDay); }, true},
        {"no offset, taken as UTC", [](Config& c) { c.desktop_profile_cached_at = "2026-02-15T09:30:00.250000"; },
         true},
        {"unparsable", [](Config& c) { c.desktop_profile_cached_at = "soon"; }, false},
        {"empty stamp", [](Config& c) { c.desktop_profile_cached_at.clear(); }, false},
        {"empty map", [](Config& c) { c.desktop_profile_cache = Profile::object(); }, false},
    };
    for (const auto& c : cases) {
        // Built inside the loop, so a change made for one case can't reach the next.
        Config cfg = with_copy(14 * kDay);
        c.change(cfg);
        const auto got = acc::cached_profile_if_fresh(cfg);
        EXPECT_EQ(got.has_value(), c.fresh) << c.name;
        if (got) {
            EXPECT_EQ(*got, cfg.desktop_profile_cache) << c.name;
        }
    }
    // An explicit limit takes the place of the default: this copy, two days old, would pass by
    // default but not with a limit of 1.
    EXPECT_FALSE(acc::cached_profile_if_fresh(with_copy(2 * kDay), 1).has_value());
}

TEST_F(DesktopAuthTest, StartupDecision) {
    server.route("GET", "/ok" + kMePath, FakeResponse::json(R"({"username":"new","_hint":1})"));
    server.route("GET", "/gone" + kMePath, FakeResponse::json(R"({"detail":"revoked"})", 401));
    server.route("GET", "/down" + kMePath, FakeResponse::text("down", 503));
    server.route("GET", "/html" + kMePath, FakeResponse::text("<html></html>"));
    const QString base = server.base_url();
    const QString unreachable = QString("http://127.0.0.1:%1").arg(sorvane::testing::closed_local_port());

    struct Case {
        const char* name;
        QString url;
        Config cfg;
        QString source;
        // Requests seen by the fake server. The unreachable case has 0 because its attempt goes to
        // another port, the empty address because there is nowhere to send one.
        int requests;
    };
    // The token is looked at first: without one, even a fresh copy doesn't help and nothing is
    // sent. A 401 also overrules a fresh copy. Every other failure here falls back to the copy,
    // provided that it is no older than 14 days.
    const std::vector<Case> cases = {
        {"no token, fresh copy", base + "/ok", with_copy(60 * kSecond, ""), "login_required", 0},
        {"401, copy a minute old", base + "/gone", with_copy(60 * kSecond), "login_required", 1},
        {"503, copy exactly 14 days old", base + "/down", with_copy(14 * kDay), "offline", 1},
        {"503, copy 14 days and 1 s old", base + "/down", with_copy(14 * kDay + kSecond), "login_required", 1},
        {"HTML answer, fresh copy", base + "/html", with_copy(kDay), "offline", 1},
        {"unreachable, fresh copy", unreachable, with_copy(kDay), "offline", 0},
        {"empty address, fresh copy", "", with_copy(kDay), "offline", 0},
    };
    // Taken by value because resolve_startup_profile needs settings it can change, while the table
    // is const.
    for (auto c : cases) {
        server.clear_requests();
        const Config before = c.cfg;
        const auto result = acc::resolve_startup_profile(c.cfg, c.url);
        EXPECT_EQ(result.source, c.source) << c.name;
        EXPECT_EQ(server.request_count(), c.requests) << c.name;
        EXPECT_EQ(result.profile.has_value(), c.source != "login_required") << c.name;
        // Nothing but an online start touches the settings.
        EXPECT_EQ(c.cfg.desktop_auth_token, before.desktop_auth_token) << c.name;
        EXPECT_EQ(c.cfg.desktop_profile_cache, before.desktop_profile_cache) << c.name;
        EXPECT_EQ(c.cfg.desktop_profile_cached_at, before.desktop_profile_cached_at) << c.name;
        EXPECT_TRUE(config_file().isEmpty()) << c.name;
        if (c.source == "offline") {
            // The offline profile is the saved copy with two markers added at its end, the second
            // holding the stamp as it was stored. The checks above showed that the markers went
            // into the result only, not into the settings.
            EXPECT_EQ(result.profile->dump(), R"({"username":"kana","public_id":7,"_offline":true,"_cached_at":")" +
                                                  before.desktop_profile_cached_at.toStdString() + "\"}")
                << c.name;
        }
    }
}

TEST_F(DesktopAuthTest, OnlineStartReturnsMarkersButStoresWithout) {
    server.route("GET", kMePath, FakeResponse::json(R"({"username":"new","_hint":1})"));
    // At 30 days this copy is too old to be used offline, but its age plays no part when the fetch
    // succeeds. It gives way to the new profile and a stamp of kNow.
    Config cfg = with_copy(30 * kDay);
    const auto result = acc::resolve_startup_profile(cfg, server.base_url() + "/");
    EXPECT_EQ(result.source, "online");
    EXPECT_EQ(result.profile, (Profile{{"username", "new"}, {"_hint", 1}}));
    EXPECT_EQ(cfg.desktop_profile_cache, (Profile{{"username", "new"}}));
    EXPECT_EQ(cfg.desktop_profile_cached_at, "2026-03-01T09:30:00.250000+00:00");
    EXPECT_EQ(Config::load().desktop_profile_cache, (Profile{{"username", "new"}}));
}

TEST_F(DesktopAuthTest, InjectedFetchIsUsedAndOnlyAuthErrorsFallBack) {
    Config cfg = with_copy(kDay);
    int calls = 0;
    // The return type has to be spelled out. A lambda that only throws would be given the type
    // void and would not fit as a fetch function.
    auto failing = [&](const QString& url, const QString& token) -> Profile {
        ++calls;
        EXPECT_EQ(url, "any");
        EXPECT_EQ(token, "tok");
        throw DesktopAuthError("no network");
    };
    EXPECT_EQ(acc::resolve_startup_profile(cfg, "any", failing).source, "offline");
    EXPECT_EQ(calls, 1);
    // The copy is one day old and would serve as a fallback, as it did just above, but an ended
    // login must not be covered up by it.
    auto ended = [](const QString&, const QString&) -> Profile { throw LoginInvalidError("ended"); };
    EXPECT_EQ(acc::resolve_startup_profile(cfg, "any", ended).source, "login_required");
    // Neither of the two account errors, so it has to reach the caller. Turned into an offline
    // start, a programming mistake would go unnoticed.
    auto broken = [](const QString&, const QString&) -> Profile { throw std::logic_error("bug"); };
    EXPECT_THROW(acc::resolve_startup_profile(cfg, "any", broken), std::logic_error);
}

TEST_F(DesktopAuthTest, RefreshWorkerSignals) {
    server.route("GET", "/ok" + kMePath, FakeResponse::json(R"({"username":"kana"})"));
    server.route("GET", "/gone" + kMePath, FakeResponse::json("{}", 401));
    server.route("GET", "/down" + kMePath, FakeResponse::text("x", 500));
    struct Case {
        QString path;
        int succeeded, invalid;
    };
    // A 500 raises neither signal: the refresh didn't work, but that is no reason to treat the
    // login as ended.
    for (const Case& c : std::vector<Case>{{"/ok/", 1, 0}, {"/gone", 0, 1}, {"/down", 0, 0}}) {
        acc::ProfileRefreshWorker worker(server.base_url() + c.path, "tok");
        // Receivers on this thread get the signals queued, as the tray does.
        QObject receiver;
        std::vector<Profile> profiles;
        int invalid = 0;
        QObject::connect(&worker, &acc::ProfileRefreshWorker::succeeded, &receiver,
                         [&](const Profile& p) { profiles.push_back(p); });
        QObject::connect(&worker, &acc::ProfileRefreshWorker::invalid, &receiver, [&] { ++invalid; });
        worker.start();
        ASSERT_TRUE(sorvane::testing::joined(worker)) << c.path.toStdString();
        // After the join, whatever the worker emitted is waiting in this thread's event queue.
        // Processing events before the join could miss a signal that was emitted a moment later.
        QCoreApplication::processEvents();
        EXPECT_EQ(int(profiles.size()), c.succeeded) << c.path.toStdString();
        EXPECT_EQ(invalid, c.invalid) << c.path.toStdString();
        if (c.succeeded) {
            EXPECT_EQ(profiles.front(), (Profile{{"username", "kana"}}));
        }
    }
}

}  // namespace
