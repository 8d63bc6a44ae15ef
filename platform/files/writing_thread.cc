#include "platform/files/writing_thread.h"

#include "platform/process/signal_free_thread.h"

#include <chrono>
#include <sched.h>

namespace foliator {

namespace {

// How long an ending signal waits for a set under way.
constexpr std::chrono::milliseconds ending_grace{1000};

void write_all(std::span<WritingThread::Job> jobs, const std::atomic<bool>& left_behind) {
    for (WritingThread::Job& job : jobs) {
        job.outcome = write_gathered(*job.disk, job.fd, job.position, job.pieces);
        if (job.room && job.outcome.failure == HostFailure::none && !left_behind)
            job.room->take_ahead(*job.disk, job.fd, job.position + job.outcome.count, job.ahead);
    }
}

// How long each side looks for the other before it sleeps. The sets of a
// split follow each other some tens or hundreds of microseconds apart, and
// waking a thread that sleeps can cost as much on a virtual machine: each
// side keeps its processor for that long rather than pay a wake-up per set.
constexpr std::chrono::microseconds spin_limit{200};

// Until `done` holds or the spin limit has passed; whether it holds.
template <class Done> bool spin_until(Done done) {
    const auto until = std::chrono::steady_clock::now() + spin_limit;
    for (int round = 0;; ++round) {
        if (done()) return true;
        if (round % 64 == 63 && std::chrono::steady_clock::now() >= until) return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

// A second thread pays only where a second processor runs it.
bool processors_to_share() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

} // namespace

WritingThread::WritingThread() {
    // Without a thread each set is written at once.
    if (processors_to_share()) thread_ = start_signal_free_thread([this] { run(); });
}

WritingThread::~WritingThread() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void WritingThread::start(std::span<Job> jobs) {
    if (!thread_.joinable()) {
        write_all(jobs, left_behind_);
        return;
    }
    {
        std::lock_guard lock(mutex_);
        jobs_ = jobs;
        in_hand_ = true;
    }
    // Woken outside the lock, the thread need not wait for it at once.
    wake_.notify_all();
}

bool WritingThread::finish(const HostWait& waits) {
    if (!thread_.joinable()) return true;
    if (spin_until([this] { return !in_hand_.load(std::memory_order_acquire); })) {
        // The lock orders what the thread wrote before it let the set go.
        std::lock_guard lock(mutex_);
        return true;
    }
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (!in_hand_) return true;
        }
        switch (waits.wait(done_)) {
        case HostWait::Outcome::ending_signal: {
            // A set that a working disk takes in a moment still goes in, so
            // that the program ends after whole batches; only a write that
            // hangs is left behind.
            std::unique_lock lock(mutex_);
            if (wake_.wait_for(lock, ending_grace, [this] { return !in_hand_; })) return true;
            left_behind_ = true;
            return false;
        }
        case HostWait::Outcome::failed: {
            // No descriptor to wait on: the plain wait, which nothing cuts short.
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !in_hand_; });
            return true;
        }
        default:
            break; // raised: by this set, or still by the one before
        }
    }
}

void WritingThread::run() {
    for (;;) {
        std::span<Job> jobs;
        spin_until([this] { return in_hand_.load(std::memory_order_acquire); });
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return in_hand_ || closing_; });
            if (!in_hand_) return;
            jobs = jobs_;
        }
        write_all(jobs, left_behind_);
        {
            std::lock_guard lock(mutex_);
            in_hand_ = false;
        }
        wake_.notify_all();
        done_.raise();
    }
}

} // namespace foliator
