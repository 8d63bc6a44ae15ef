#pragma once

#include "platform/audio/audio_out.h"
#include "platform/audio/silent_clock.h"
#include "platform/audio/tone_wave.h"
#include "platform/process/host_wait.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace foliator {

// The tones through SDL's audio subsystem: the device's callback renders the
// wave and runs the playback steps, so the steps follow the audio that the
// device actually takes. The device is opened at a start and given back
// once it has played nothing but silence for a while, so an idle program
// keeps no audio stream running. When no device can be opened, or none within
// half a second, the silent clock keeps the time instead, for the rest of the
// run.
class SdlAudioOut : public AudioOut {
public:
    static constexpr int wanted_rate = 48'000;
    static constexpr int wanted_samples = 512; // about 11 ms a callback
    // Silence played before the device is given back; long enough for the
    // last sound to leave the device's own buffers.
    static constexpr int idle_ms = 2'000;
    // How long the program waits for the device to open before the silent
    // clock takes over; an ending signal cuts the wait short.
    static constexpr int open_deadline_ms = 500;

    explicit SdlAudioOut(HostWait waits = {}) : waits_(waits) {}
    ~SdlAudioOut() override { close(); }
    SdlAudioOut(const SdlAudioOut&) = delete;
    SdlAudioOut& operator=(const SdlAudioOut&) = delete;

    void start(PlaybackSteps& steps) override;
    void stop() override;
    void close() override;

    bool device_open() const;
    // The rate of the device last opened (signed 16-bit mono samples); 0
    // when none was.
    std::uint32_t sample_rate() const;

private:
    bool open_device();
    void close_device();
    void watch_idle();
    static void fill(void* self, std::uint8_t* stream, int length);

    // The device and the watcher's state. The callback never takes it, since
    // closing the device waits for the callback.
    mutable std::mutex mutex_;
    std::condition_variable watch_;
    std::thread watcher_;
    bool quitting_ = false;
    std::uint32_t device_ = 0;
    std::uint32_t rate_ = 0;
    std::uint32_t buffer_samples_ = 0;
    bool no_device_ = false;
    // An open did not come back in time; its thread may still be in SDL, so
    // SDL is not called again in this run.
    bool open_abandoned_ = false;
    std::unique_ptr<ToneWave> wave_;
    HostWait waits_;
    std::atomic<PlaybackSteps*> steps_{nullptr};
    // Callbacks in a row that played only silence, counted by the callback.
    std::atomic<std::uint32_t> idle_buffers_{0};
    SilentClock silent_;
};

} // namespace foliator
