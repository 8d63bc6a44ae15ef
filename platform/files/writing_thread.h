#pragma once

#include "platform/files/gathered_write.h"
#include "platform/process/host_wait.h"
#include "platform/process/task_thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace foliator {

// Gathered writes made on threads of their own, one set at a time, so that
// the caller reads and sorts the next bytes while a set goes to its files.
// With processors to spare, each of the first jobs of a set has a thread of
// its own and the files take their bytes side by side: on a file system kept
// in memory a write is a copy that keeps a processor busy, and one thread
// writing two outputs in turn is then slower than the caller reads. Where no
// thread can be had, or only one processor runs the program, a set is
// written when it is handed over.
class WritingThread {
public:
    // The pieces for one file, and what writing them did.
    struct Job {
        Disk* disk = nullptr;
        int fd = -1;
        std::uint64_t position = 0;
        Pieces pieces;
        HostTransfer outcome;
        // The file's room taken ahead, as the caller had it: once the pieces
        // are in, more is taken here, up to `ahead` bytes past them, and the
        // caller keeps what this copy then holds. A copy, so that a set left
        // behind at an ending signal uses nothing of the caller's.
        std::optional<ReservedRoom> room = std::nullopt;
        std::uint64_t ahead = 0;
        // Made first, on the thread that writes the job, where the caller
        // leaves the gathering of the pieces to it; must not throw.
        std::function<void(Job&)> prepare = nullptr;
    };

    WritingThread();
    // With this many threads at most (tests); none writes each set at once.
    explicit WritingThread(std::size_t lanes);
    // Waits for the set in hand.
    ~WritingThread();
    WritingThread(const WritingThread&) = delete;
    WritingThread& operator=(const WritingThread&) = delete;

    // Writes each job whatever became of the others; jobs that share a file
    // must not share its bytes, as they may go in at the same time. The jobs
    // and the bytes of their pieces stay as they are until finish() returns.
    // One set at a time: finish() comes before the next start().
    // `side_by_side` false keeps the set on one thread: a small set, for
    // which waking a second thread costs more than the second file gains.
    void start(std::span<Job> jobs, bool side_by_side = true);
    // Returns true once the set started last is written; the outcomes are
    // then in its jobs. The wait goes through `waits`, so that an ending
    // signal cuts it short after a moment's grace: false, when the set is
    // still being written, whose jobs and bytes, and this object, must then
    // stay as they are for the rest of the run.
    bool finish(const HostWait& waits = {});

    // The threads worth starting where this many processors run the
    // program: one beside the caller's, and a second where a third processor
    // can run it, or the threads and the caller would take turns on the
    // processors and each look for the others in vain.
    static std::size_t lanes_for(int processors);

private:
    struct Lane;

    // The lanes that are not done with their share of the set.
    bool in_hand() const;

    // Set when finish() gives up on a set: once its writes come back, the
    // threads ask nothing more of the files, which the program is closing.
    std::atomic<bool> left_behind_{false};
    WakeEvent done_; // raised after each lane's share of a set
    // At most two jobs a set (the two outputs) go side by side. Last, so
    // that the threads are gone before what they use.
    static constexpr std::size_t most_lanes = 2;
    std::unique_ptr<Lane> lanes_[most_lanes];
    std::size_t lane_count_ = 0;
};

} // namespace foliator
