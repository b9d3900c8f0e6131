#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

// The bounded FIFO between capture and the active transcriber. Writers never
// wait: when it is full the oldest block makes room, so capture never stalls.
namespace sorvane::live_audio {

// One block of 32-bit float samples, mono, 16 kHz, of any length.
using AudioBlock = std::vector<float>;

class ChunkQueue {
public:
    static constexpr std::size_t kDefaultCapacity = 3000;

    explicit ChunkQueue(std::size_t capacity = kDefaultCapacity);
    ChunkQueue(const ChunkQueue&) = delete;
    ChunkQueue& operator=(const ChunkQueue&) = delete;

    // Adds `block` at the end; when the queue is full the oldest block is
    // dropped first. Returns true when a block was dropped.
    bool put(AudioBlock block);

    // The oldest block, waiting up to `timeout` for one to arrive.
    std::optional<AudioBlock> get(std::chrono::milliseconds timeout);
    // The oldest block without waiting.
    std::optional<AudioBlock> get_nowait();

    std::size_t size() const;
    std::size_t capacity() const { return capacity_; }

private:
    const std::size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<AudioBlock> blocks_;
};

}  // namespace sorvane::live_audio
