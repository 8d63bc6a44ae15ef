#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace foliator {

// A flag that goes up by itself once a set time has come, raised by a thread
// of its own that sleeps until then. Looking at it costs far less than looking
// at the clock, and the terminal view's throttle looks on every change of the
// screen, some millions of times on a split of tiny pages.
class DueFlag {
public:
    using Clock = std::chrono::steady_clock;

    // Up at first. Without a thread (none could be had) it stays up, and
    // works() tells the owner to look at the clock instead.
    DueFlag();
    ~DueFlag();
    DueFlag(const DueFlag&) = delete;
    DueFlag& operator=(const DueFlag&) = delete;

    bool works() const { return thread_.joinable(); }
    bool up() const { return up_.load(std::memory_order_relaxed); }
    // Down now, up again at `when`.
    void lower_until(Clock::time_point when);
    void raise();

private:
    void run();

    std::atomic<bool> up_{true};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<Clock::time_point> until_; // when the flag goes up, if it is down
    bool closing_ = false;
    std::thread thread_; // last, so that it starts once the rest is there
};

} // namespace foliator
