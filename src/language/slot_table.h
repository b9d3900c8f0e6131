#pragma once

#include <cstdint>
#include <cstdlib>
#include <new>

namespace sorvane::language::detail {

// A fixed number of slots, each picked by a hash of an address and taken over
// by whichever key came last: a look-up touches one place in memory and
// nothing is ever cleared wholesale. The slots are held in one array, each
// made on first use; memory is taken from the system only as its pages are
// first touched.
template <class T, int kBits>
class SlotTable {
public:
    SlotTable() = default;
    SlotTable(const SlotTable&) = delete;
    SlotTable& operator=(const SlotTable&) = delete;
    ~SlotTable() {
        if (!slots_) return;
        for (std::size_t i = 0; i < kSize; ++i)
            if (slots_[i].made) std::launder(reinterpret_cast<T*>(slots_[i].bytes))->~T();
        std::free(slots_);
    }

    // The slot `address` falls in, made empty on first use.
    T& slot(const void* address) {
        if (!slots_) {
            slots_ = static_cast<Slot*>(std::calloc(kSize, sizeof(Slot)));  // zero pages, touched as used
            if (!slots_) throw std::bad_alloc();
        }
        Slot& s = slots_[index(address)];
        if (!s.made) {
            new (s.bytes) T();
            s.made = true;
        }
        return *std::launder(reinterpret_cast<T*>(s.bytes));
    }

    // Asks the processor to fetch the slot `address` falls in ahead of use.
    void prefetch(const void* address) const {
        if (slots_) __builtin_prefetch(&slots_[index(address)]);
    }

    // The slot `address` falls in if it was made, else null.
    const T* peek(const void* address) const {
        if (!slots_) return nullptr;
        const Slot& s = slots_[index(address)];
        return s.made ? std::launder(reinterpret_cast<const T*>(s.bytes)) : nullptr;
    }

private:
    static std::size_t index(const void* address) {
        return (reinterpret_cast<std::uintptr_t>(address) * 0x9E3779B97F4A7C15u) >> (64 - kBits);
    }

    struct Slot {
        bool made;
        alignas(T) unsigned char bytes[sizeof(T)];
    };
    static constexpr std::size_t kSize = std::size_t(1) << kBits;
    Slot* slots_ = nullptr;
};

}  // namespace sorvane::language::detail
