#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sys/types.h>
#include <thread>

namespace foliator {

// A thread of the program's own that does its owner's one task each time it
// is handed over, while the owner goes on: the writing threads, the helpers
// of a long read. The owner leaves the task's inputs where the task finds them
// before start() and reads its outputs once done; the lock of the hand-over
// orders both. The thread starts at the first hand-over, so that an owner
// that never needs it costs nothing, and only in that process: a child
// forked after it has no such thread, and does the task itself. Each side
// looks for the other for spin_limit() before it sleeps.
class TaskThread {
public:
    // `then` follows each task once it is done (to raise an event that
    // another wait watches, say).
    explicit TaskThread(std::function<void()> task, std::function<void()> then = {})
        : task_(std::move(task)), then_(std::move(then)) {}
    // Waits for the task in hand.
    ~TaskThread();
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;

    // Hands the task over; false, with nothing handed over, where no thread
    // can be had: the caller then does the task itself.
    bool start();
    // The task is handed over and not done yet. Without the lock: for a
    // side that looks for it a moment before it sleeps.
    bool in_hand() const { return in_hand_.load(std::memory_order_acquire); }
    // Whether the task is done, under the lock, whose outputs may then be read.
    bool done();
    // Until the task is done, or `until` has passed; whether it is done.
    bool wait_until(std::chrono::steady_clock::time_point until);
    // Until the task is done, looking for it a moment before sleeping.
    void wait();

private:
    void run();

    std::function<void()> task_;
    std::function<void()> then_;
    // The process the thread runs in, once started; -1 where none can be had.
    pid_t started_in_ = 0;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Changed under the lock.
    std::atomic<bool> in_hand_{false};
    bool closing_ = false;
    std::thread thread_;
};

} // namespace foliator
