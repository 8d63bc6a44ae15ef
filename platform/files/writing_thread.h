#pragma once

#include "platform/files/gathered_write.h"
#include "platform/process/host_wait.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

namespace foliator {

// Gathered writes made on a thread of their own, one set at a time, so that
// the caller reads and sorts the next bytes while a set goes to its files.
// Where no thread can be had, or only one processor runs the program, a set
// is written when it is handed over.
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
    };

    WritingThread();
    // Waits for the set in hand.
    ~WritingThread();
    WritingThread(const WritingThread&) = delete;
    WritingThread& operator=(const WritingThread&) = delete;

    // Writes the jobs in their order, each whatever became of the one before.
    // The jobs and the bytes of their pieces stay as they are until finish()
    // returns. One set at a time: finish() comes before the next start().
    void start(std::span<Job> jobs);
    // Returns true once the set started last is written; the outcomes are
    // then in its jobs. The wait goes through `waits`, so that an ending
    // signal cuts it short after a moment's grace: false, when the set is
    // still being written, whose jobs and bytes, and this object, must then
    // stay as they are for the rest of the run.
    bool finish(const HostWait& waits = {});

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::span<Job> jobs_;
    // A set is the thread's, not written yet. Changed under the lock; read
    // without it by a side that waits for the other a moment before it
    // sleeps (see spin_until).
    std::atomic<bool> in_hand_{false};
    bool closing_ = false;
    // Set when finish() gives up on a set: once its write comes back, the
    // thread asks nothing more of the files, which the program is closing.
    std::atomic<bool> left_behind_{false};
    WakeEvent done_; // raised after each set
    std::thread thread_;
};

} // namespace foliator
