#include "support/instant_audio.h"

#include "runtime/run_time_error.h"

namespace foliator::testing {

void InstantAudio::start(PlaybackSteps& steps) {
    if (++log_.starts == log_.refuse_start) raise_error(log_.refusal);
    // A note that follows another of the same divisor shows as one stretch,
    // as it would sound.
    for (std::uint16_t divisor; (divisor = steps.playback_step()) != 0;) {
        if (!log_.sounds.empty() && log_.sounds.back().divisor == divisor)
            ++log_.sounds.back().periods;
        else
            log_.sounds.push_back({divisor, 1});
    }
}

} // namespace foliator::testing
