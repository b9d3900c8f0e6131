#pragma once

#include <functional>
#include <optional>

#include "account/desktop_auth.h"

// The login step at start, as the main routine sees it.
namespace sorvane::app {

using account::Profile;

struct LoginStep {
    // The profile to start with, or nothing when a login is required.
    std::function<std::optional<Profile>(core::Config& cfg)> resolve;
    // Runs the login dialog; the new profile when it was accepted, nothing
    // when it was declined or closed.
    std::function<std::optional<Profile>(core::Config& cfg)> ask;
    // Stores an accepted login's profile in the settings and saves them.
    std::function<void(core::Config& cfg, const Profile& profile)> remember;
};

// The account subsystem's decision and dialog against `dashboard_url`.
LoginStep account_login_step(const QString& dashboard_url);

}  // namespace sorvane::app
