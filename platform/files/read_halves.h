#pragma once

#include "platform/files/disk.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <sys/types.h>
#include <thread>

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
    // With the second thread where the writes of a split (two threads) and
    // its reader leave a processor for it.
    ReadHalves();
    // With the second thread or without it (tests).
    explicit ReadHalves(bool second_thread);
    ~ReadHalves();
    ReadHalves(const ReadHalves&) = delete;
    ReadHalves& operator=(const ReadHalves&) = delete;

    // A read this long is worth the second thread.
    static constexpr std::size_t least_split = 256 * 1024;

    DiskResult read(int fd, std::span<std::uint8_t> out, std::uint64_t position);

private:
    bool second_thread_ready();
    void run();

    std::atomic<bool> in_use_{false};
    bool wanted_;
    // The thread starts at the first long read, in the process that makes
    // it: a child forked after it has no such thread, and reads at once.
    pid_t started_in_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    // The second half asked for, and what reading it did.
    int fd_ = -1;
    std::span<std::uint8_t> out_;
    std::uint64_t position_ = 0;
    DiskResult result_;
    // The second half is the thread's, not read yet. Changed under the lock;
    // read without it by a side that looks for the other before it sleeps.
    std::atomic<bool> in_hand_{false};
    bool closing_ = false;
    std::thread thread_;
};

} // namespace foliator
