#pragma once

#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

#include "core/process_state.h"

namespace sorvane::core {

// An engine a test can swap for a fake: the built-in factory, and a
// replacement used instead while one is in place. make() builds a new
// product on every call; bind() builds one on first use and shares it until
// the next change, so a replacement never serves what the old factory made.
// Every instance registers with process_state, so reset_all() puts the
// built-in back. Keep instances as function-local statics.
template <class Factory>
class Replaceable {
public:
    using Product = std::invoke_result_t<Factory&>;
    // Told after every change, under the lock, whether a replacement is now
    // in place (an engine whose presence others ask about declares it here).
    using OnChange = void (*)(bool replaced);

    explicit Replaceable(Factory built_in, OnChange on_change = nullptr)
        : built_in_(std::move(built_in)), on_change_(on_change) {
        process_state::add_reset([this] { reset(); });
    }
    Replaceable(const Replaceable&) = delete;
    Replaceable& operator=(const Replaceable&) = delete;

    // An empty replacement puts the built-in back.
    void replace(Factory replacement) {
        [[maybe_unused]] Product dropped{};  // let go of after the lock, as in unbind()
        std::lock_guard lock(mutex_);
        replacement_ = std::move(replacement);
        dropped = std::exchange(bound_, Product{});
        if (on_change_) on_change_(static_cast<bool>(replacement_));
    }
    void reset() { replace(Factory{}); }

    // Lets go of the bound product, so the next bind() builds a new one.
    // The product goes after the lock is released: one that waits for its
    // own workers on the way out must not hold up other callers.
    void unbind() {
        [[maybe_unused]] Product dropped{};
        std::lock_guard lock(mutex_);
        dropped = std::exchange(bound_, Product{});
    }

    bool replaced() const {
        std::lock_guard lock(mutex_);
        return static_cast<bool>(replacement_);
    }

    // A new product of the factory in force; the factory runs outside the
    // lock.
    Product make() const {
        Factory factory;
        {
            std::lock_guard lock(mutex_);
            factory = replacement_ ? replacement_ : built_in_;
        }
        return factory();
    }

    // The shared product. Concurrent first callers wait for one build; an
    // empty product is not kept and a build that throws keeps nothing, so
    // either is tried again on the next call.
    Product bind() {
        std::lock_guard lock(mutex_);
        if (!bound_) bound_ = replacement_ ? replacement_() : built_in_();
        return bound_;
    }

    // The product bound so far, or empty: builds nothing.
    Product bound() const {
        std::lock_guard lock(mutex_);
        return bound_;
    }

private:
    mutable std::mutex mutex_;
    const Factory built_in_;
    const OnChange on_change_;
    Factory replacement_;
    Product bound_{};
};

}  // namespace sorvane::core
