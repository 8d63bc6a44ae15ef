#pragma once

#include "platform/files/disk.h"
#include "platform/process/task_thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>

namespace foliator {

// pread(2), interrupted calls made again.
DiskResult read_at_once(int fd, std::span<std::uint8_t> out, std::uint64_t position);

// A long read of a file made in two halves at once, the second on a thread
// of its own, where processors are free for it: copying the bytes out of the
// host's page cache is most of what a split costs once its outputs are
// written on threads of their own, or keep nothing. What it returns is what
// one read of the whole may return: the halves' bytes in their order, up to
// the end of the first half that comes up short, which is where that half's
// read found the file's end.
class ReadHalves {
public:
    // When a long read goes in halves.
    enum class Halves {
        never,
        // When it follows the last one closely, while the thread still looks
        // for work (see read()).
        when_close_behind,
        always,
    };

    // Close behind, where the writes of a split (two threads) and its reader
    // leave a processor for the second thread; otherwise never.
    ReadHalves();
    explicit ReadHalves(Halves halves);
    ReadHalves(const ReadHalves&) = delete;
    ReadHalves& operator=(const ReadHalves&) = delete;

    // A read this long is worth the second thread.
    static constexpr std::size_t least_split = 256 * 1024;

    DiskResult read(int fd, std::span<std::uint8_t> out, std::uint64_t position);
    // Whether the last long read went in halves.
    bool halved_last() const { return halved_last_; }

private:
    // When the last long read ended.
    std::chrono::steady_clock::time_point last_end_{};
    std::atomic<bool> in_use_{false};
    Halves halves_;
    bool halved_last_ = false;
    bool last_short_ = false; // the last long read gave less than it asked
    // The second half asked for, and what reading it did.
    int fd_ = -1;
    std::span<std::uint8_t> second_half_;
    std::uint64_t second_position_ = 0;
    DiskResult second_result_;
    // Last, so that it is gone before what it reads into.
    TaskThread second_;
};

} // namespace foliator
