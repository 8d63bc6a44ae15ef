#include "platform/audio/tone_wave.h"

#include <algorithm>

namespace foliator {

ToneWave::ToneWave(std::uint32_t sample_rate)
    : rate_(sample_rate), audible_limit_hz_(std::min(highest_audible_hz, sample_rate / 2)) {
    const std::uint64_t scaled = std::uint64_t{cycles_per_period} * sample_rate;
    whole_samples_ = static_cast<std::uint32_t>(scaled / timer_input_hz);
    fraction_ = static_cast<std::uint32_t>(scaled % timer_input_hz);
}

void ToneWave::render(std::span<std::int16_t> out, PlaybackSteps& steps) {
    if (stop_requested_.exchange(false)) active_ = false;
    if (start_requested_.exchange(false) && !active_) {
        // The first step comes with the first sample, as the first timer
        // interrupt would.
        active_ = true;
        to_boundary_ = 0;
        carried_ = 0;
    }
    std::size_t done = 0;
    while (done < out.size()) {
        if (!active_) {
            std::fill(out.begin() + done, out.end(), 0);
            return;
        }
        if (to_boundary_ == 0) {
            std::uint16_t divisor = steps.playback_step();
            if (divisor == 0) {
                active_ = false;
                continue;
            }
            set_divisor(divisor);
            next_boundary();
        }
        std::size_t n = std::min<std::uint64_t>(out.size() - done, to_boundary_);
        synthesize(out.subspan(done, n));
        done += n;
        to_boundary_ -= n;
    }
}

void ToneWave::next_boundary() {
    to_boundary_ = whole_samples_;
    carried_ += fraction_;
    if (carried_ >= timer_input_hz) {
        carried_ -= timer_input_hz;
        ++to_boundary_;
    }
}

void ToneWave::set_divisor(std::uint16_t divisor) {
    // The tone goes on from where its cycle stood, so a change of pitch
    // makes no click beyond the change itself.
    cycle_ = std::uint64_t{divisor} * rate_;
    phase_ %= cycle_;
    audible_ = timer_input_hz <= std::uint64_t{divisor} * audible_limit_hz_;
}

void ToneWave::synthesize(std::span<std::int16_t> out) {
    if (!audible_) {
        std::fill(out.begin(), out.end(), 0);
        return;
    }
    // One sample lasts timer_input_hz / rate timer cycles.
    for (auto& sample : out) {
        sample = phase_ < cycle_ / 2 ? amplitude : -amplitude;
        phase_ += timer_input_hz;
        if (phase_ >= cycle_) phase_ -= cycle_;
    }
}

} // namespace foliator
