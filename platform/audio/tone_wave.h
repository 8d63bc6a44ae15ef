#pragma once

#include "platform/audio/audio_out.h"

#include <atomic>
#include <cstdint>
#include <span>

namespace foliator {

// The sound of the playback steps at one sample rate: the period boundaries
// fall on whole samples with the fraction carried on, so N periods last N
// periods to within one sample, and each period sounds the square wave of the
// divisor its step named. Rendered on the audio device's thread; start and
// stop are requested from the program's thread and take effect at the next
// render.
class ToneWave {
public:
    static constexpr std::int16_t amplitude = 6'000;
    // Pitches above this (or above half the sample rate) are left silent.
    static constexpr std::uint32_t highest_audible_hz = 20'000;

    explicit ToneWave(std::uint32_t sample_rate);

    void request_start() { start_requested_ = true; }
    void request_stop() { stop_requested_ = true; }
    void render(std::span<std::int16_t> out, PlaybackSteps& steps);
    // Nothing sounds and no start waits: only silence comes next. For the
    // rendering thread.
    bool idle() const { return !active_ && !start_requested_; }
    std::uint32_t sample_rate() const { return rate_; }

private:
    void next_boundary();
    void set_divisor(std::uint16_t divisor);
    void synthesize(std::span<std::int16_t> out);

    std::atomic<bool> start_requested_{false};
    std::atomic<bool> stop_requested_{false};
    const std::uint32_t rate_;
    std::uint32_t whole_samples_; // per period, without the fraction
    std::uint32_t fraction_;      // the rest, in 1/timer_input_hz samples
    const std::uint32_t audible_limit_hz_;
    bool active_ = false;
    std::uint64_t to_boundary_ = 0; // samples until the next step
    std::uint32_t carried_ = 0;     // in 1/timer_input_hz samples
    std::uint64_t cycle_ = 0;       // one tone cycle, in 1/rate timer cycles
    std::uint64_t phase_ = 0;       // position in it, same unit
    bool audible_ = false;
};

} // namespace foliator
