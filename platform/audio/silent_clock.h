#pragma once

#include "platform/audio/audio_out.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace foliator {

// Keeps the time of the playback periods on the steady clock when there is
// no audio device: the steps run on a thread of their own that sleeps until
// each period begins, so the program paces and waits as it would with sound.
class SilentClock : public AudioOut {
public:
    SilentClock() = default;
    ~SilentClock() override { close(); }
    SilentClock(const SilentClock&) = delete;
    SilentClock& operator=(const SilentClock&) = delete;

    void start(PlaybackSteps& steps) override;
    void stop() override;
    void close() override;

private:
    void run();
    // Runs the steps until one returns 0, or a stop or close comes.
    void play(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread thread_;
    PlaybackSteps* steps_ = nullptr;
    bool start_requested_ = false;
    bool stop_requested_ = false;
    bool closing_ = false;
};

} // namespace foliator
