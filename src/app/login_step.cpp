#include "app/login_step.h"

#include "core/config.h"

namespace sorvane::app {

// Placeholder until the account client is linked in: every start goes on
// with an empty profile and no dialog is shown.
LoginStep account_login_step(const QString&) {
    LoginStep step;
    step.resolve = [](core::Config&) -> std::optional<Profile> { return Profile::object(); };
    step.ask = [](core::Config&) -> std::optional<Profile> { return std::nullopt; };
    step.remember = [](core::Config&, const Profile&) {};
    return step;
}

}  // namespace sorvane::app
