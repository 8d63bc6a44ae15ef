#pragma once

#include "platform/audio_out.h"
#include "platform/silent_clock.h"
#include "platform/tone_wave.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace foliator {

// The tones through SDL's audio subsystem: the device's callback renders the
// wave and runs the playback steps, so the steps follow the audio that the
// device actually takes. The device is opened at the first start; when it
// cannot be, the silent clock keeps the time instead.
class SdlAudioOut : public AudioOut {
public:
    static constexpr int wanted_rate = 48'000;
    static constexpr int wanted_samples = 512; // about 11 ms a callback

    SdlAudioOut() = default;
    ~SdlAudioOut() override { close(); }
    SdlAudioOut(const SdlAudioOut&) = delete;
    SdlAudioOut& operator=(const SdlAudioOut&) = delete;

    void start(PlaybackSteps& steps) override;
    void stop() override;
    void close() override;

    bool device_open() const { return device_ != 0; }
    // The rate of the device last opened (signed 16-bit mono samples); 0 when none was.
    std::uint32_t sample_rate() const { return rate_; }

private:
    bool open_device();
    static void fill(void* self, std::uint8_t* stream, int length);

    std::uint32_t device_ = 0;
    bool tried_ = false;
    std::uint32_t rate_ = 0;
    std::unique_ptr<ToneWave> wave_;
    std::atomic<PlaybackSteps*> steps_{nullptr};
    SilentClock silent_;
};

} // namespace foliator
