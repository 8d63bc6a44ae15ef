#include "platform/audio/silent_clock.h"

#include <chrono>
#include <cstdint>
#include <system_error>

namespace foliator {

namespace {

using Clock = std::chrono::steady_clock;

// When period k begins, counted from the start of playback, without drift.
Clock::duration period_offset(std::uint64_t k) {
    constexpr std::uint64_t per_period_ns = std::uint64_t{cycles_per_period} * 1'000'000'000;
    const std::uint64_t ns =
        k / timer_input_hz * per_period_ns + k % timer_input_hz * per_period_ns / timer_input_hz;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(ns));
}

} // namespace

void SilentClock::start(PlaybackSteps& steps) {
    std::unique_lock lock(mutex_);
    steps_ = &steps;
    start_requested_ = true;
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // No thread can be had (the address space or the thread count
            // is used up): rather than end the program, the steps run to
            // their end at once. The tones then take no time at all.
            start_requested_ = false;
            lock.unlock();
            while (steps.playback_step() != 0) {
            }
            return;
        }
    }
    wake_.notify_all();
}

void SilentClock::stop() {
    std::lock_guard lock(mutex_);
    stop_requested_ = true;
    wake_.notify_all();
}

void SilentClock::close() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    closing_ = false;
    start_requested_ = false;
    stop_requested_ = false;
}

void SilentClock::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return closing_ || start_requested_; });
        if (closing_) return;
        start_requested_ = false;
        stop_requested_ = false;
        play(lock);
    }
}

void SilentClock::play(std::unique_lock<std::mutex>& lock) {
    const auto begin = Clock::now();
    for (std::uint64_t k = 0;; ++k) {
        if (wake_.wait_until(lock, begin + period_offset(k),
                             [this] { return closing_ || stop_requested_; }))
            return;
        PlaybackSteps& steps = *steps_;
        lock.unlock();
        const bool sounding = steps.playback_step() != 0;
        lock.lock();
        if (!sounding) return;
    }
}

} // namespace foliator
