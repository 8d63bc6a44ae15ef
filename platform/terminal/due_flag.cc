#include "platform/terminal/due_flag.h"

#include "platform/process/signal_free_thread.h"

namespace foliator {

// Without a thread the flag stays up.
DueFlag::DueFlag() : thread_(start_signal_free_thread([this] { run(); })) {}

DueFlag::~DueFlag() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void DueFlag::lower_until(Clock::time_point when) {
    if (!works()) return;
    bool was_idle;
    {
        std::lock_guard lock(mutex_);
        was_idle = !until_;
        until_ = when;
        up_.store(false, std::memory_order_relaxed);
    }
    // A thread that sleeps until an earlier time wakes by itself and finds
    // the later one; only an idle one needs waking.
    if (was_idle) wake_.notify_all();
}

void DueFlag::raise() {
    std::lock_guard lock(mutex_);
    until_.reset();
    up_.store(true, std::memory_order_relaxed);
}

void DueFlag::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return until_ || closing_; });
        if (closing_) return;
        const Clock::time_point until = *until_;
        if (Clock::now() < until) {
            wake_.wait_until(lock, until, [this] { return closing_; });
            continue; // the time may have moved meanwhile
        }
        until_.reset();
        up_.store(true, std::memory_order_relaxed);
    }
}

} // namespace foliator
