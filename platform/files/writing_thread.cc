#include "platform/files/writing_thread.h"

#include <chrono>
#include <csignal>
#include <pthread.h>
#include <sched.h>
#include <system_error>

namespace foliator {

namespace {

void write_all(std::span<WritingThread::Job> jobs) {
    for (WritingThread::Job& job : jobs)
        job.outcome = write_gathered(job.fd, job.position, job.pieces);
}

// A second thread pays only where a second processor runs it.
bool processors_to_share() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Looks at `done` until it holds or the time is up. Waking a thread that
// sleeps takes the host tens of microseconds, as long as a set of writes may
// take; a thread that looks for its next turn meanwhile needs no waking.
template <class Done> bool watch_for(std::chrono::microseconds time, Done done) {
    const auto until = std::chrono::steady_clock::now() + time;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= until) return done();
    }
}

// About one set's writing time: longer, and the watching costs more than
// the waking it spares.
constexpr std::chrono::microseconds watch_time{300};

} // namespace

WritingThread::WritingThread() {
    if (!processors_to_share()) return;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread can be had (the address space or the thread count is
        // used up): each set is written at once instead.
    }
}

WritingThread::~WritingThread() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        wake_.notify_all();
    }
    thread_.join();
}

void WritingThread::start(std::span<Job> jobs) {
    if (!thread_.joinable()) {
        write_all(jobs);
        return;
    }
    jobs_ = jobs;
    in_hand_.store(true);
    // The thread either sees the set on its own or has said that it sleeps.
    if (thread_sleeps_.load()) {
        std::lock_guard lock(mutex_);
        wake_.notify_all();
    }
}

void WritingThread::finish() {
    if (!thread_.joinable()) return;
    if (watch_for(watch_time, [this] { return !in_hand_.load(); })) return;
    std::unique_lock lock(mutex_);
    caller_sleeps_.store(true);
    wake_.wait(lock, [this] { return !in_hand_.load(); });
    caller_sleeps_.store(false);
}

void WritingThread::run() {
    // Signals are the main thread's: its waits see them, and its system
    // calls are the ones they cut short.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    for (;;) {
        if (!watch_for(watch_time, [this] { return in_hand_.load(); })) {
            std::unique_lock lock(mutex_);
            thread_sleeps_.store(true);
            wake_.wait(lock, [this] { return in_hand_.load() || closing_; });
            thread_sleeps_.store(false);
            if (!in_hand_.load()) return;
        }
        write_all(jobs_);
        in_hand_.store(false);
        if (caller_sleeps_.load()) {
            std::lock_guard lock(mutex_);
            wake_.notify_all();
        }
    }
}

} // namespace foliator
