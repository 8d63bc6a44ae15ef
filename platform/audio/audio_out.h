#pragma once

#include "platform/process/host_wait.h"

#include <cstdint>
#include <memory>

namespace foliator {

// One playback period lasts this many cycles of the timer input clock.
inline constexpr std::uint32_t timer_input_hz = 1'193'180;
inline constexpr std::uint32_t cycles_per_period = 2'048;

// The tone generator as the audio side drives it: one call at the start of
// every playback period while playback runs, from the audio side's own thread.
class PlaybackSteps {
public:
    virtual ~PlaybackSteps() = default;
    // Returns the divisor (timer input cycles per cycle of the tone) that
    // sounds during the period that begins, or 0 when playback has stopped.
    virtual std::uint16_t playback_step() = 0;
};

// What stands in for the timer and the speaker: it keeps the time of the
// playback periods, calls the steps and sounds the tones they name. None of
// these may be called while the caller holds a lock that playback_step takes.
class AudioOut {
public:
    virtual ~AudioOut() = default;
    // Playback begins: steps run from the next period on, until one returns 0.
    virtual void start(PlaybackSteps& steps) = 0;
    // Silence at once; no more steps until the next start.
    virtual void stop() = 0;
    // Silence and give the device back. No step runs after this returns.
    virtual void close() = 0;
};

// The audio device, opened at the first start; when no device can be
// opened, a silent clock that keeps the same time. The wait for the device to
// open goes through `waits`.
std::unique_ptr<AudioOut> make_audio_out(HostWait waits = {});

} // namespace foliator
