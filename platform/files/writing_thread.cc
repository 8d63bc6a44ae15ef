#include "platform/files/writing_thread.h"

#include "platform/process/processors.h"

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

namespace {

// Writes the jobs from `first` on, every `stride`th.
void write_share(std::span<WritingThread::Job> jobs, std::size_t first, std::size_t stride,
                 const std::atomic<bool>& left_behind) {
    for (std::size_t i = first; i < jobs.size(); i += stride) {
        // After a set left behind, the files are the closing program's: a
        // write that comes back starts no other.
        if (left_behind) return;
        WritingThread::Job& job = jobs[i];
        if (job.prepare) job.prepare(job);
        job.outcome = write_gathered(*job.disk, job.fd, job.position, job.pieces);
        if (job.room && job.outcome.failure == HostFailure::none && !left_behind)
            job.room->take_ahead(*job.disk, job.fd, job.position + job.outcome.count, job.ahead);
    }
}

} // namespace

// One thread and its share of each set.
struct WritingThread::Lane {
    Lane(const std::atomic<bool>& left_behind, WakeEvent& done)
        : thread([this, &left_behind] { write_share(jobs, first, stride, left_behind); },
                 [&done] { done.raise(); }) {}
    std::span<Job> jobs;
    std::size_t first = 0;
    std::size_t stride = 1;
    TaskThread thread;
};

WritingThread::WritingThread() : WritingThread(lanes_for(processors_to_run_on())) {}

WritingThread::WritingThread(std::size_t lanes) {
    // Without a lane each set is written at once; a lane's thread starts with
    // its first share.
    for (std::size_t i = 0; i < std::min(lanes, most_lanes); ++i)
        lanes_[lane_count_++] = std::make_unique<Lane>(left_behind_, done_);
}

WritingThread::~WritingThread() = default;

void WritingThread::start(std::span<Job> jobs, bool side_by_side) {
    if (lane_count_ == 0) {
        write_share(jobs, 0, 1, left_behind_);
        return;
    }
    const std::size_t lanes = side_by_side ? std::min(lane_count_, jobs.size()) : 1;
    for (std::size_t i = 0; i < lanes; ++i) {
        Lane& lane = *lanes_[i];
        lane.jobs = jobs;
        lane.first = i;
        lane.stride = lanes;
        // Where no thread can be had, the share is written at once.
        if (!lane.thread.start()) write_share(jobs, i, lanes, left_behind_);
    }
}

bool WritingThread::in_hand() const {
    for (std::size_t i = 0; i < lane_count_; ++i)
        if (lanes_[i]->thread.in_hand()) return true;
    return false;
}

bool WritingThread::finish(const HostWait& waits) {
    if (lane_count_ == 0) return true;
    auto all_done = [this] {
        for (std::size_t i = 0; i < lane_count_; ++i)
            if (!lanes_[i]->thread.done()) return false;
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
                if (lanes_[i]->thread.wait_until(until)) continue;
                left_behind_ = true;
                return false;
            }
            return true;
        }
        case HostWait::Outcome::failed:
            // No descriptor to wait on: the plain wait, which nothing cuts short.
            for (std::size_t i = 0; i < lane_count_; ++i) lanes_[i]->thread.wait();
            return true;
        default:
            break; // raised: by this set, or still by the one before
        }
    }
}

} // namespace foliator
