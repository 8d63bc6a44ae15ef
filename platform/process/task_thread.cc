/*
 * Passes one task between an owner and a worker thread by means of in_hand_: start() sets it,
 * run() clears it after the task, and both sides sleep on wake_. A start() while the task is still
 * in hand adds no second run, so the owner waits for the end before handing over again.
 */
#include "platform/process/task_thread.h"

#include "platform/process/processors.h"
#include "platform/process/signal_free_thread.h"

#include <unistd.h>

namespace foliator {

TaskThread::~TaskThread() {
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

bool TaskThread::start() {
    if (started_in_ == 0) {
        thread_ = start_signal_free_thread([this] { run(); });
        // The -1 is lasting: later calls skip the attempt and return false.
        started_in_ = thread_.joinable() ? getpid() : -1;
    }
    if (started_in_ != getpid()) return false;
    {
        std::lock_guard lock(mutex_);
        in_hand_ = true;
    }
    // Woken outside the lock, the thread need not wait for it at once.
    wake_.notify_all();
    return true;
}

bool TaskThread::done() {
    std::lock_guard lock(mutex_);
    return !in_hand_;
}

bool TaskThread::wait_until(std::chrono::steady_clock::time_point until) {
    std::unique_lock lock(mutex_);
    return wake_.wait_until(lock, until, [this] { return !in_hand_; });
}

void TaskThread::wait() {
    spin_until([this] { return !in_hand(); });
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return !in_hand_; });
}

void TaskThread::run() {
    for (;;) {
        spin_until([this] { return in_hand(); });
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return in_hand_ || closing_; });
            // Closing alone ends the thread; a task handed over before it is still done first.
            if (!in_hand_) return;
        }
        task_();
        {
            std::lock_guard lock(mutex_);
            in_hand_ = false;
        }
        wake_.notify_all();
        // Waiters are already released here, so the owner may go on while this runs.
        if (then_) then_();
    }
}

} // namespace foliator
