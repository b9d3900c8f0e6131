#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace sorvane::core {

// Thread-safe memo with least-recently-used eviction. Values are copied out,
// so callers never share mutable state through it.
template <class Key, class Value, class Hash = std::hash<Key>>
class LruCache {
public:
    explicit LruCache(std::size_t capacity) : capacity_(capacity) {}

    std::optional<Value> get(const Key& key) {
        std::lock_guard lock(mutex_);
        auto it = index_.find(key);
        if (it == index_.end()) return std::nullopt;
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
    }

    void put(const Key& key, Value value) {
        std::lock_guard lock(mutex_);
        if (capacity_ == 0) return;
        auto it = index_.find(key);
        if (it != index_.end()) {
            it->second->second = std::move(value);
            order_.splice(order_.begin(), order_, it->second);
            return;
        }
        order_.emplace_front(key, std::move(value));
        index_.emplace(key, order_.begin());
        if (order_.size() > capacity_) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

    // Returns the memoised value or computes, stores and returns it. The
    // computation runs without the lock; two callers may both compute.
    template <class Fn>
    Value get_or_compute(const Key& key, Fn&& compute) {
        if (auto hit = get(key)) return *hit;
        Value value = std::forward<Fn>(compute)();
        put(key, value);
        return value;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        order_.clear();
        index_.clear();
    }

    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return order_.size();
    }

private:
    using Item = std::pair<Key, Value>;
    std::size_t capacity_;
    mutable std::mutex mutex_;
    std::list<Item> order_;
    std::unordered_map<Key, typename std::list<Item>::iterator, Hash> index_;
};

}  // namespace sorvane::core
