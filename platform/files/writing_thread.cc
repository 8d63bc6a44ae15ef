#include "platform/files/writing_thread.h"

#include "platform/process/processors.h"
#include "platform/process/signal_free_thread.h"

#include <algorithm>
#include <chrono>

namespace foliator {

namespace {

// How long an ending signal waits for a set under way.
constexpr std::chrono::milliseconds ending_grace{1000};

} // namespace

std::size_t WritingThread::lanes_for(int processors) {
    return processors > 2 ? 2 : processors > 1 ? 1 : 0;
}

// One thread and its share of each set: the jobs from `first` on, every
// `stride`th.
class WritingThread::Lane {
public:
    Lane(const std::atomic<bool>& left_behind, WakeEvent& done)
        : left_behind_(left_behind), done_(done) {
        thread_ = start_signal_free_thread([this] { run(); });
    }
    ~Lane() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    bool started() const { return thread_.joinable(); }

    void start(std::span<Job> jobs, std::size_t first, std::size_t stride) {
        {
            std::lock_guard lock(mutex_);
            jobs_ = jobs;
            first_ = first;
            stride_ = stride;
            in_hand_ = true;
        }
        // Woken outside the lock, the thread need not wait for it at once.
        wake_.notify_all();
    }
    // Read without the lock by a side that looks for it a moment before it
    // sleeps (see spin_until).
    bool in_hand() const { return in_hand_.load(std::memory_order_acquire); }
    // Whether the share is written: once true, the lock orders what the
    // thread wrote before it let the share go.
    bool done() {
        std::lock_guard lock(mutex_);
        return !in_hand_;
    }
    bool wait_until(std::chrono::steady_clock::time_point until) {
        std::unique_lock lock(mutex_);
        return wake_.wait_until(lock, until, [this] { return !in_hand_; });
    }
    void wait() {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return !in_hand_; });
    }

    static void write_share(std::span<Job> jobs, std::size_t first, std::size_t stride,
                            const std::atomic<bool>& left_behind) {
        for (std::size_t i = first; i < jobs.size(); i += stride) {
            // After a set left behind, the files are the closing program's:
            // a write that comes back starts no other.
            if (left_behind) return;
            Job& job = jobs[i];
            if (job.prepare) job.prepare(job);
            job.outcome = write_gathered(*job.disk, job.fd, job.position, job.pieces);
            if (job.room && job.outcome.failure == HostFailure::none && !left_behind)
                job.room->take_ahead(*job.disk, job.fd, job.position + job.outcome.count,
                                     job.ahead);
        }
    }

private:
    void run() {
        for (;;) {
            std::span<Job> jobs;
            std::size_t first = 0, stride = 1;
            spin_until([this] { return in_hand(); });
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return in_hand_ || closing_; });
                if (!in_hand_) return;
                jobs = jobs_;
                first = first_;
                stride = stride_;
            }
            write_share(jobs, first, stride, left_behind_);
            {
                std::lock_guard lock(mutex_);
                in_hand_ = false;
            }
            wake_.notify_all();
            done_.raise();
        }
    }

    const std::atomic<bool>& left_behind_;
    WakeEvent& done_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::span<Job> jobs_;
    std::size_t first_ = 0;
    std::size_t stride_ = 1;
    // The share is the thread's, not written yet. Changed under the lock.
    std::atomic<bool> in_hand_{false};
    bool closing_ = false;
    std::thread thread_;
};

WritingThread::WritingThread() : WritingThread(lanes_for(processors_to_run_on())) {}

WritingThread::WritingThread(std::size_t lanes) {
    // Without a thread each set is written at once.
    for (std::size_t i = 0; i < std::min(lanes, most_lanes); ++i) {
        auto lane = std::make_unique<Lane>(left_behind_, done_);
        if (!lane->started()) break;
        lanes_[lane_count_++] = std::move(lane);
    }
}

WritingThread::~WritingThread() = default;

void WritingThread::start(std::span<Job> jobs, bool side_by_side) {
    if (lane_count_ == 0) {
        Lane::write_share(jobs, 0, 1, left_behind_);
        return;
    }
    const std::size_t lanes = side_by_side ? std::min(lane_count_, jobs.size()) : 1;
    for (std::size_t i = 0; i < lanes; ++i) lanes_[i]->start(jobs, i, lanes);
}

bool WritingThread::in_hand() const {
    for (std::size_t i = 0; i < lane_count_; ++i)
        if (lanes_[i]->in_hand()) return true;
    return false;
}

bool WritingThread::finish(const HostWait& waits) {
    if (lane_count_ == 0) return true;
    auto all_done = [this] {
        for (std::size_t i = 0; i < lane_count_; ++i)
            if (!lanes_[i]->done()) return false;
        return true;
    };
    if (spin_until([this] { return !in_hand(); })) return all_done();
    for (;;) {
        if (all_done()) return true;
        switch (waits.wait(done_)) {
        case HostWait::Outcome::ending_signal: {
            // A set that a working disk takes in a moment still goes in, so
            // that the program ends after whole batches; only a write that
            // hangs is left behind.
            const auto until = std::chrono::steady_clock::now() + ending_grace;
            for (std::size_t i = 0; i < lane_count_; ++i) {
                if (lanes_[i]->wait_until(until)) continue;
                left_behind_ = true;
                return false;
            }
            return true;
        }
        case HostWait::Outcome::failed:
            // No descriptor to wait on: the plain wait, which nothing cuts short.
            for (std::size_t i = 0; i < lane_count_; ++i) lanes_[i]->wait();
            return true;
        default:
            break; // raised: by this set, or still by the one before
        }
    }
}

} // namespace foliator
