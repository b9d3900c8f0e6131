#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

namespace sorvane::core {

// A value built on first use and then shared, read-only, for the life of the
// owner. Concurrent first callers wait for one build; a build that throws
// stores nothing, so the next call builds again from the start. Readers after
// the build take no lock.
template <class T>
class BuildOnce {
public:
    template <class Build>
    const T& get(Build&& build) {
        if (const T* ready = value_.load(std::memory_order_acquire)) return *ready;
        std::lock_guard lock(mutex_);
        if (const T* ready = value_.load(std::memory_order_relaxed)) return *ready;
        auto built = std::make_unique<const T>(std::forward<Build>(build)());
        value_.store(built.get(), std::memory_order_release);
        owned_ = std::move(built);
        return *owned_;
    }

private:
    std::mutex mutex_;
    std::atomic<const T*> value_{nullptr};
    std::unique_ptr<const T> owned_;
};

}  // namespace sorvane::core
