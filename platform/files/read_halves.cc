#include "platform/files/read_halves.h"

#include "platform/process/processors.h"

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

ReadHalves::ReadHalves(Halves halves)
    : halves_(halves),
      second_([this] { second_result_ = read_at_once(fd_, second_half_, second_position_); }) {}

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
    // A read after one that came up short most likely finds the file's end
    // (a short file is read twice, and the second read is past its end):
    // that one is not worth starting the thread either.
    const bool close_behind =
        halves_ == Halves::always ||
        (!last_short_ && std::chrono::steady_clock::now() - last_end_ < spin_limit() * 3 / 4);
    halved_last_ = false;
    DiskResult result;
    if (close_behind && halves_ != Halves::never) {
        const std::size_t half = out.size() / 2;
        fd_ = fd;
        second_half_ = out.subspan(half);
        second_position_ = position + half;
        halved_last_ = second_.start();
        if (halved_last_) {
            const DiskResult first = read_at_once(fd, out.first(half), position);
            second_.wait();
            result = first.error != 0 || first.count < half
                         ? first
                         // Bytes that came before a failure are the read's, as
                         // they would be in one read of the whole; the next
                         // read meets the failure.
                         : DiskResult{first.count + second_result_.count,
                                      second_result_.count > 0 ? 0 : second_result_.error};
        }
    }
    if (!halved_last_) result = read_at_once(fd, out, position);
    last_short_ = result.count < out.size();
    last_end_ = std::chrono::steady_clock::now();
    return result;
}

} // namespace foliator
