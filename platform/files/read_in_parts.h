#pragma once

#include "platform/files/disk.h"
#include "platform/process/task_thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace foliator {

// pread(2), interrupted calls made again.
DiskResult read_at_once(int fd, std::span<std::uint8_t> out, std::uint64_t position);

// A long read of a file made in parts at once, by the caller and by helper
// threads of its own, where processors are free for them: copying the bytes
// out of the host's page cache is most of what a split costs once its
// outputs are written on threads of their own, or keep nothing. Each reader
// takes the next part that nobody has taken, so a helper that comes late
// leaves its part to the others rather than hold up the caller. What a read
// returns is what one read of the whole may return: the parts' bytes in
// their order, up to the end of the first part that comes up short, which is
// where that part's read found the file's end.
class ReadInParts {
public:
    // When a long read is shared.
    enum class Sharing {
        never,
        // When it follows the last one closely, while the helpers still look
        // for work (see read()).
        when_close_behind,
        always,
    };

    // Close behind, with as many helpers as the processors leave free beside
    // the writes of a split (two threads) and its reader; none on three
    // processors or fewer.
    ReadInParts();
    ReadInParts(Sharing sharing, int helpers);
    ReadInParts(const ReadInParts&) = delete;
    ReadInParts& operator=(const ReadInParts&) = delete;

    // A read this long is worth sharing.
    static constexpr std::size_t least_split = 256 * 1024;
    static constexpr int most_helpers = 2;

    // With `marks`, each reader also finds where `marks->byte` lies in its
    // part while the part is in its processor's cache; found only when the
    // read was shared and no part held more than `most_marks` of them.
    DiskResult read(int fd, std::span<std::uint8_t> out, std::uint64_t position,
                    ByteMarks* marks = nullptr);
    static constexpr std::size_t most_marks = 4096;
    // Whether the last long read was offered to the helpers.
    bool shared_last() const { return shared_last_; }

private:
    // Takes and reads the parts of the read under way until none is left.
    void take_parts();
    DiskResult shared_read(int fd, std::span<std::uint8_t> out, std::uint64_t position,
                           ByteMarks* marks);

    // When the last long read ended.
    std::chrono::steady_clock::time_point last_end_{};
    std::atomic<bool> in_use_{false};
    Sharing sharing_;
    bool shared_last_ = false;
    bool last_short_ = false; // the last long read gave less than it asked
    // The read under way, set before `claims_` names it. A helper may look
    // at them while the caller sets up the next read; it takes a part only
    // if `claims_` still names the read that it looked at.
    std::atomic<int> fd_{-1};
    std::atomic<std::uint8_t*> data_{nullptr};
    std::atomic<std::size_t> size_{0};
    std::atomic<std::uint64_t> position_{0};
    std::atomic<unsigned> parts_{0};
    std::atomic<int> mark_byte_{-1}; // -1: no marks asked for
    // The number of the read under way (above the low byte) and its next
    // part that nobody has taken (the low byte).
    std::atomic<std::uint64_t> claims_{0};
    std::uint64_t reads_ = 0;
    std::atomic<unsigned> parts_done_{0};
    struct Part {
        std::size_t asked = 0; // its length
        DiskResult result;
        std::vector<std::uint32_t> marks; // offsets in the whole read
        bool all_marked = false;          // no more than most_marks
    } parts_read_[1 + most_helpers];
    // Last, so that they are gone before what they read into.
    std::vector<std::unique_ptr<TaskThread>> helpers_;
};

} // namespace foliator
