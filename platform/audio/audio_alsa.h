#pragma once

#include "platform/audio/alsa_open.h"
#include "platform/audio/audio_out.h"
#include "platform/audio/silent_clock.h"
#include "platform/audio/tone_wave.h"
#include "platform/process/host_wait.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace foliator {

// The tones through ALSA's default device: a player thread renders the wave
// a period at a time, running the playback steps as it goes, and writes it
// to the device, so the steps follow the audio the device takes. It also
// keeps to the steady clock, never more than one buffer ahead of real time,
// so a device that takes samples faster than it plays them (ALSA's null
// device behind a file capture) keeps the same time. The device is opened at
// a start and given back once it has played nothing but silence for a
// while, so an idle program keeps no audio stream running. When no device
// can be opened, none within half a second, or the device stops taking
// samples, the silent clock keeps the time instead.
class AlsaAudioOut : public AudioOut {
public:
    static constexpr std::uint32_t wanted_rate = 48'000;
    // The device's buffer: what is rendered ahead of what is heard.
    static constexpr std::chrono::microseconds latency{50'000};
    // Silence played before the device is given back; long enough for the
    // last sound to leave the device's own buffers.
    static constexpr std::chrono::milliseconds idle_time{2'000};
    // How long the program waits for the device to open before the silent
    // clock takes over; an ending signal cuts the wait short.
    static constexpr std::chrono::milliseconds open_deadline{500};
    // A device that takes no sample for this long is given up for the run.
    static constexpr std::chrono::milliseconds stall_time{1'000};

    explicit AlsaAudioOut(HostWait waits = {}) : waits_(waits) {}
    ~AlsaAudioOut() override { close(); }
    AlsaAudioOut(const AlsaAudioOut&) = delete;
    AlsaAudioOut& operator=(const AlsaAudioOut&) = delete;

    void start(PlaybackSteps& steps) override;
    void stop() override;
    void close() override;

    bool device_open() const;
    // The rate of the device last opened (signed 16-bit mono samples); 0
    // when none was.
    std::uint32_t sample_rate() const;
    // How far the playback steps may run ahead of real time: the device's
    // buffer and the period being written, in frames of the device last
    // opened.
    std::uint32_t frames_ahead() const;

private:
    enum class Written { all, restarted, quitting, failed };

    bool open_device();
    void play(AlsaDevice device);
    Written write_period(const AlsaDevice& device, const std::int16_t* samples);
    void give_up_device(const AlsaDevice& device, PlaybackSteps* steps);

    // The device's state and the player's; the player renders and writes
    // without it.
    mutable std::mutex mutex_;
    std::condition_variable quit_;
    std::thread player_;
    std::atomic<bool> quitting_{false};
    bool device_open_ = false; // the player holds a device
    std::uint32_t rate_ = 0;
    std::uint32_t frames_ahead_ = 0;
    // No device for the rest of this run's playback (until close).
    bool no_device_ = false;
    // An open did not come back in time; its thread may still be in ALSA,
    // so ALSA is not called again in this run.
    bool open_abandoned_ = false;
    // Replaced only while no player runs.
    std::unique_ptr<ToneWave> wave_;
    HostWait waits_;
    std::atomic<PlaybackSteps*> steps_{nullptr};
    SilentClock silent_;
};

} // namespace foliator
