#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace foliator {

class SignalWatch;

// A watchdog for blocking library calls that take no deadline of their own:
// while armed, it runs `expire` once the time is up or a signal asks the
// program to end, from its own thread (the call still blocked in the other),
// so `expire` must only unblock it, such as by shutting its socket down; it
// runs again every few milliseconds until the call returns.
class CallDeadline {
public:
    CallDeadline(std::function<void()> expire, const SignalWatch* signals);
    ~CallDeadline();
    CallDeadline(const CallDeadline&) = delete;
    CallDeadline& operator=(const CallDeadline&) = delete;

    void arm(std::chrono::milliseconds limit);
    // Whether it expired since it was armed.
    bool disarm();

private:
    void watch();

    std::function<void()> expire_;
    const SignalWatch* signals_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool expired_ = false;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point until_;
    std::thread thread_;
};

} // namespace foliator
