#include "platform/files/read_halves.h"

#include "platform/process/processors.h"
#include "platform/process/signal_free_thread.h"

#include <cerrno>
#include <chrono>
#include <unistd.h>

namespace foliator {

DiskResult read_at_once(int fd, std::span<std::uint8_t> out, std::uint64_t position) {
    ssize_t n;
    do n = pread(fd, out.data(), out.size(), static_cast<off_t>(position));
    while (n < 0 && errno == EINTR);
    if (n < 0) return {0, errno};
    return {static_cast<std::size_t>(n), 0};
}

ReadHalves::ReadHalves()
    : ReadHalves(processors_to_run_on() > 3 ? Halves::when_close_behind : Halves::never) {}

ReadHalves::ReadHalves(Halves halves) : halves_(halves) {}

ReadHalves::~ReadHalves() {
    if (!thread_.joinable()) return;
    if (started_in_ != getpid()) {
        // A forked child holds the parent's thread by name only.
        thread_.detach();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool ReadHalves::second_thread_ready() {
    if (halves_ == Halves::never) return false;
    if (started_in_ == 0) {
        started_in_ = getpid();
        thread_ = start_signal_free_thread([this] { run(); });
        if (!thread_.joinable()) halves_ = Halves::never;
        return thread_.joinable();
    }
    if (started_in_ == getpid()) return true;
    // A forked child: the thread is the parent's, and the child reads at once.
    return false;
}

DiskResult ReadHalves::read(int fd, std::span<std::uint8_t> out, std::uint64_t position) {
    // The second thread serves one caller at a time; another, meanwhile,
    // reads at once.
    if (out.size() < least_split || in_use_.exchange(true, std::memory_order_acquire))
        return read_at_once(fd, out, position);
    struct Release {
        std::atomic<bool>& in_use;
        ~Release() { in_use.store(false, std::memory_order_release); }
    } release{in_use_};
    // The thread looks for the next half for a while after its last one;
    // once it sleeps, waking it costs about what the half saves. So a read
    // that comes later than that after the one before is made at once, and
    // the thread sleeps on: the caller takes that long between reads on runs
    // of short pages, whose sorting is most of their cost, and is quick
    // between runs of long ones.
    const bool close_behind = halves_ == Halves::always ||
                              std::chrono::steady_clock::now() - last_end_ < spin_limit() * 3 / 4;
    halved_last_ = close_behind && second_thread_ready();
    const DiskResult result =
        halved_last_ ? read_in_halves(fd, out, position) : read_at_once(fd, out, position);
    last_end_ = std::chrono::steady_clock::now();
    return result;
}

DiskResult ReadHalves::read_in_halves(int fd, std::span<std::uint8_t> out, std::uint64_t position) {
    const std::size_t half = out.size() / 2;
    {
        std::lock_guard lock(mutex_);
        fd_ = fd;
        out_ = out.subspan(half);
        position_ = position + half;
        in_hand_ = true;
    }
    wake_.notify_all();
    const DiskResult first = read_at_once(fd, out.first(half), position);
    spin_until([this] { return !in_hand_.load(std::memory_order_acquire); });
    DiskResult second;
    {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !in_hand_; });
        second = result_;
    }
    if (first.error != 0 || first.count < half) return first;
    // Bytes that came before a failure are the read's, as they would be in
    // one read of the whole; the next read meets the failure.
    return {first.count + second.count, second.count > 0 ? 0 : second.error};
}

void ReadHalves::run() {
    for (;;) {
        spin_until([this] { return in_hand_.load(std::memory_order_acquire); });
        int fd;
        std::span<std::uint8_t> out;
        std::uint64_t position;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return in_hand_ || closing_; });
            if (!in_hand_) return;
            fd = fd_;
            out = out_;
            position = position_;
        }
        const DiskResult result = read_at_once(fd, out, position);
        {
            std::lock_guard lock(mutex_);
            result_ = result;
            in_hand_ = false;
        }
        wake_.notify_all();
    }
}

} // namespace foliator
