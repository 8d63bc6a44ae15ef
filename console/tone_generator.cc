#include "console/tone_generator.h"

#include "runtime/lifecycle.h"
#include "runtime/run_time_error.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace foliator {

namespace {

constexpr double longest_duration = 65'535; // ticks
constexpr double longest_count = 65'535;
constexpr std::uint16_t silent_divisor = 18; // about 66 kHz, above hearing
constexpr int lowest_frequency = 37;

} // namespace

ToneGenerator::ToneGenerator(std::unique_ptr<AudioOut> audio, HostWait waits)
    : audio_(std::move(audio)), waits_(waits) {}

ToneGenerator::~ToneGenerator() { audio_->close(); }

void ToneGenerator::play_tone(std::int16_t frequency, float duration) {
    if (std::signbit(duration) || std::isnan(duration)) raise_error(err::illegal_function_call);
    if (duration == 0) {
        stop_tones();
        return;
    }
    // Halves round to the even neighbour (the default rounding mode). The
    // product of a single-precision value and 22 is exact in double.
    const double ticks = duration;
    if (std::nearbyint(ticks) > longest_duration) raise_error(err::illegal_function_call);
    const double count = std::min(std::nearbyint(22 * ticks), longest_count);
    if (count == 0) return;
    const auto c = static_cast<std::uint32_t>(count);

    std::unique_lock lock(mutex_);
    const auto since = queue_.releases();
    while (!queue_.may_go_on(since)) wait_for_playback(lock);

    std::uint16_t divisor = silent_divisor;
    if (frequency != 0) {
        if (frequency < lowest_frequency) raise_error(err::illegal_function_call);
        divisor = static_cast<std::uint16_t>(timer_input_hz / static_cast<unsigned>(frequency));
    }
    const auto length = static_cast<std::uint16_t>(std::min<std::uint32_t>(c + c / 2, 65'535));

    while (queue_.full()) wait_for_playback(lock);
    queue_.append(ToneNote{length, divisor});
    if (queue_.playing()) return;
    queue_.start_playing();
    lock.unlock();
    audio_->start(*this);
}

bool ToneGenerator::tone_playing() const {
    std::lock_guard lock(mutex_);
    return queue_.playing();
}

void ToneGenerator::stop_tones() {
    {
        std::lock_guard lock(mutex_);
        queue_.stop();
    }
    changed_.raise();
    audio_->stop();
}

void ToneGenerator::wait_while_playing() {
    std::unique_lock lock(mutex_);
    while (queue_.playing()) wait_for_playback(lock);
}

void ToneGenerator::close_slot() {
    stop_tones();
    audio_->close();
}

std::uint16_t ToneGenerator::playback_step() {
    std::uint16_t divisor;
    bool released;
    {
        std::lock_guard lock(mutex_);
        const auto before = queue_.releases();
        divisor = queue_.step();
        // Every wait ends on a release: the pacing rule, or the end of playback.
        released = queue_.releases() != before;
    }
    if (released) changed_.raise();
    return divisor;
}

void ToneGenerator::wait_for_playback(std::unique_lock<std::mutex>& lock) {
    // A release between the caller's look at the queue and this wait leaves
    // the event raised, so it is not missed.
    lock.unlock();
    waits_.wait(changed_);
    lock.lock();
    check_ending_signal(waits_);
}

} // namespace foliator
