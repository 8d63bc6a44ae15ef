#pragma once

#include "console/tone_queue.h"
#include "platform/audio/audio_out.h"
#include "platform/process/host_wait.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace foliator {

// The tone generator: notes are queued by play_tone and sound in the
// background, paced so that the program runs at most two notes ahead.
class ToneGenerator : private PlaybackSteps {
public:
    // The waits of the pacing and of the bell go through `waits`.
    explicit ToneGenerator(std::unique_ptr<AudioOut> audio, HostWait waits = {});
    ~ToneGenerator() override;
    ToneGenerator(const ToneGenerator&) = delete;
    ToneGenerator& operator=(const ToneGenerator&) = delete;

    // Frequency in hertz (0 is a silence), duration in clock ticks of
    // 65,536 timer input cycles. Raises 5 on a refused argument.
    void play_tone(std::int16_t frequency, float duration);
    bool tone_playing() const;
    // Silence at once and drop every queued note.
    void stop_tones();
    // Blocks while a tone sounds; the bell calls it before it rings.
    void wait_while_playing();

    // The tone start slot and the tone closing slot of the program's lifecycle.
    void start_slot() { stop_tones(); }
    void close_slot();

private:
    std::uint16_t playback_step() override;
    // Blocks until the playback step has moved on, and ends the program if a
    // signal from outside has asked for it meanwhile.
    void wait_for_playback(std::unique_lock<std::mutex>& lock);

    std::unique_ptr<AudioOut> audio_;
    HostWait waits_;
    mutable std::mutex mutex_;
    // Raised whenever a wait may end: a release, or the end of playback.
    WakeEvent changed_;
    ToneQueue queue_;
};

} // namespace foliator
