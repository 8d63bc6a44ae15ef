#pragma once

#include "platform/audio/audio_out.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace foliator::testing {

// One stretch of sound: a divisor held for a number of playback periods.
struct Sound {
    std::uint16_t divisor = 0;
    int periods = 0;
    bool operator==(const Sound&) const = default;
    friend void PrintTo(const Sound& s, std::ostream* out) {
        *out << s.divisor << "x" << s.periods;
    }
};

// An audio side that plays every queued note out the moment playback starts,
// on the caller's thread, so that the tone generator's pacing never waits and
// a pass needs no real time for its signal. What sounded is kept in a log
// that outlives the generator owning the audio.
class InstantAudio : public AudioOut {
public:
    struct Log {
        std::vector<Sound> sounds; // in order; a note split by no gap is one stretch
        int starts = 0;
        // The start (counted from 1) that raises `refusal` instead of playing;
        // 0 for none. Stands for an audio side that fails under a call.
        int refuse_start = 0;
        int refusal = 0;
    };
    explicit InstantAudio(Log& log) : log_(log) {}

    void start(PlaybackSteps& steps) override;
    void stop() override {}
    void close() override {}

private:
    Log& log_;
};

} // namespace foliator::testing
