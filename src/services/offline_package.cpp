#include "services/offline_package.h"

#include "core/process_state.h"
#include <mutex>

#include "core/addons.h"
#include "core/error.h"

namespace sorvane::services {
namespace {

// No offline translation package exists for this system: it is never found,
// and anything that tries to load it is told so.
class MissingOfflinePackage final : public OfflinePackage {
public:
    bool locate() override { return false; }
    OfflineTranslator& translator() override { unavailable(); }
    OfflinePackageIndex& package_index() override { unavailable(); }
    void refresh_lookup() override {}

private:
    [[noreturn]] static void unavailable() {
        throw Error(core::engine_unavailable_text(QString::fromLatin1(core::OFFLINE_TRANSLATION_ENGINE)));
    }
};

std::mutex package_mutex;

std::shared_ptr<OfflinePackage>& package_slot() {
    static std::shared_ptr<OfflinePackage> slot;
    return slot;
}

std::shared_ptr<OfflinePackage> system_package() {
    static const auto package = std::make_shared<MissingOfflinePackage>();
    return package;
}

}  // namespace

std::shared_ptr<OfflinePackage> offline_package() {
    std::lock_guard lock(package_mutex);
    if (!package_slot()) package_slot() = system_package();
    return package_slot();
}

namespace detail {

void set_offline_package(std::shared_ptr<OfflinePackage> package) {
    std::lock_guard lock(package_mutex);
    // The backend set here is the engine component; the system's is none.
    core::set_engine_component(QString::fromLatin1(core::OFFLINE_TRANSLATION_ENGINE), package != nullptr);
    package_slot() = std::move(package);
}

}  // namespace detail

namespace {
// Back to a fresh process's state between the jobs of one process.
[[maybe_unused]] const bool kResetRegistered = core::process_state::add_reset([] {
    detail::set_offline_package(nullptr);
});
}  // namespace

}  // namespace sorvane::services
