#include "platform/printing/call_deadline.h"

#include "platform/process/host_signals.h"

namespace foliator {

namespace {
// How often the watchdog looks for an ending signal while a call is armed.
constexpr std::chrono::milliseconds signal_look{50};
} // namespace

CallDeadline::CallDeadline(std::function<void()> expire, const SignalWatch* signals)
    : expire_(std::move(expire)), signals_(signals), thread_([this] { watch(); }) {}

CallDeadline::~CallDeadline() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void CallDeadline::arm(std::chrono::milliseconds limit) {
    {
        std::lock_guard lock(mutex_);
        armed_ = true;
        expired_ = false;
        until_ = std::chrono::steady_clock::now() + limit;
    }
    changed_.notify_all();
}

bool CallDeadline::disarm() {
    std::lock_guard lock(mutex_);
    armed_ = false;
    return expired_;
}

void CallDeadline::watch() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || armed_; });
        if (stopping_) return;
        const bool out_of_time = std::chrono::steady_clock::now() >= until_;
        const bool ending = signals_ != nullptr && signals_->pending_ending_signal() != 0;
        if (out_of_time || ending) {
            // Again at each look until the call returns: libcups reconnects
            // after a failed request, and the new connection may hang too.
            expired_ = true;
            expire_();
            changed_.wait_for(lock, signal_look);
            continue;
        }
        changed_.wait_for(lock, std::min<std::chrono::steady_clock::duration>(
                                    signal_look, until_ - std::chrono::steady_clock::now()));
    }
}

} // namespace foliator
