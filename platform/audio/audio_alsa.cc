#include "platform/audio/audio_alsa.h"

#include "platform/audio/alsa_library.h"

#include "platform/process/signal_free_thread.h"

#include <cerrno>
#include <span>
#include <thread>
#include <vector>

namespace foliator {

namespace {

using Clock = std::chrono::steady_clock;

// Beyond the buffer's own time, for the device's clock and the scheduler.
constexpr std::chrono::milliseconds drain_slack{50};

Clock::duration frames_time(std::uint64_t frames, std::uint32_t rate) {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(frames * 1'000'000'000 / rate));
}

} // namespace

std::unique_ptr<AudioOut> make_audio_out(HostWait waits) {
    return std::make_unique<AlsaAudioOut>(waits);
}

void AlsaAudioOut::start(PlaybackSteps& steps) {
    std::unique_lock lock(mutex_);
    steps_ = &steps;
    if (!device_open_ && !no_device_) no_device_ = !open_device();
    if (no_device_) {
        lock.unlock();
        silent_.start(steps);
        return;
    }
    wave_->request_start();
}

void AlsaAudioOut::stop() {
    std::unique_lock lock(mutex_);
    if (device_open_) {
        wave_->request_stop();
        return;
    }
    lock.unlock();
    silent_.stop();
}

void AlsaAudioOut::close() {
    {
        std::lock_guard lock(mutex_);
        quitting_ = true;
        quit_.notify_all();
    }
    if (player_.joinable()) player_.join();
    std::lock_guard lock(mutex_);
    device_open_ = false;
    wave_.reset();
    silent_.close();
    quitting_ = false;
    no_device_ = false;
}

bool AlsaAudioOut::device_open() const {
    std::lock_guard lock(mutex_);
    return device_open_;
}

std::uint32_t AlsaAudioOut::sample_rate() const {
    std::lock_guard lock(mutex_);
    return rate_;
}

std::uint32_t AlsaAudioOut::frames_ahead() const {
    std::lock_guard lock(mutex_);
    return frames_ahead_;
}

bool AlsaAudioOut::open_device() {
    if (open_abandoned_) return false;
    // A player that gave its device back has ended or is about to.
    if (player_.joinable()) player_.join();
    const AlsaOpenResult opened =
        open_alsa_device(wanted_rate, latency, waits_, Clock::now() + open_deadline);
    if (opened.outcome == AlsaOpenOutcome::abandoned) open_abandoned_ = true;
    if (opened.outcome != AlsaOpenOutcome::opened) return false;
    rate_ = opened.device.rate;
    frames_ahead_ = opened.device.buffer + opened.device.period;
    wave_ = std::make_unique<ToneWave>(rate_);
    device_open_ = true;
    player_ = start_signal_free_thread([this, device = opened.device] { play(device); });
    if (!player_.joinable()) {
        // Nothing would play; the silent clock serves.
        opened.device.alsa->snd_pcm_close(opened.device.pcm);
        device_open_ = false;
        return false;
    }
    return true;
}

void AlsaAudioOut::play(AlsaDevice device) {
    std::vector<std::int16_t> samples(device.period);
    auto base = Clock::now();
    std::uint64_t written = 0; // frames since `base`
    std::uint64_t idle_frames = 0;
    const std::uint64_t idle_limit =
        std::uint64_t{device.rate} * static_cast<std::uint64_t>(idle_time.count()) / 1000;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            // The end of this period at most one buffer ahead of real time.
            const std::uint64_t ahead = written + device.period;
            const auto due =
                base + frames_time(ahead > device.buffer ? ahead - device.buffer : 0, device.rate);
            if (quit_.wait_until(lock, due, [this] { return quitting_.load(); })) break;
        }
        PlaybackSteps* steps = steps_;
        wave_->render(samples, *steps);
        idle_frames = wave_->idle() ? idle_frames + device.period : 0;
        if (idle_frames >= idle_limit) {
            std::lock_guard lock(mutex_);
            // A start under the lock is seen here, and keeps the device.
            if (wave_->idle()) {
                device.alsa->snd_pcm_drop(device.pcm);
                device.alsa->snd_pcm_close(device.pcm);
                device_open_ = false;
                return;
            }
        }
        switch (write_period(device, samples.data())) {
        case Written::all:
            written += device.period;
            break;
        case Written::restarted: // the buffer starts again from empty
            base = Clock::now();
            written = device.period;
            break;
        case Written::quitting:
            device.alsa->snd_pcm_drop(device.pcm);
            device.alsa->snd_pcm_close(device.pcm);
            return;
        case Written::failed:
            give_up_device(device, steps);
            return;
        }
    }
    // The end of the run: what is left of a sound that ended by itself is
    // heard to its end, for as long as the buffer takes to play (a drain
    // could wait for ever on a device that stopped); a stopped one is cut.
    if (wave_->idle()) {
        if (device.alsa->snd_pcm_state(device.pcm) == SND_PCM_STATE_PREPARED)
            device.alsa->snd_pcm_start(device.pcm);
        const auto until = Clock::now() + frames_time(device.buffer, device.rate) + drain_slack;
        snd_pcm_sframes_t delay = 0;
        while (Clock::now() < until && device.alsa->snd_pcm_delay(device.pcm, &delay) == 0 &&
               delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    device.alsa->snd_pcm_drop(device.pcm);
    device.alsa->snd_pcm_close(device.pcm);
}

AlsaAudioOut::Written AlsaAudioOut::write_period(const AlsaDevice& device,
                                                 const std::int16_t* samples) {
    std::uint32_t done = 0;
    bool restarted = false;
    auto progress = Clock::now();
    while (done < device.period) {
        if (quitting_) return Written::quitting;
        const snd_pcm_sframes_t n =
            device.alsa->snd_pcm_writei(device.pcm, samples + done, device.period - done);
        if (n > 0) {
            done += static_cast<std::uint32_t>(n);
            progress = Clock::now();
            continue;
        }
        if (n == 0 || n == -EAGAIN) {
            if (Clock::now() - progress > stall_time) return Written::failed;
            device.alsa->snd_pcm_wait(device.pcm, 20);
            continue;
        }
        // An underrun or a suspend: the stream starts again.
        if (device.alsa->snd_pcm_recover(device.pcm, static_cast<int>(n), 1) < 0)
            return Written::failed;
        restarted = true;
        progress = Clock::now();
    }
    return restarted ? Written::restarted : Written::all;
}

void AlsaAudioOut::give_up_device(const AlsaDevice& device, PlaybackSteps* steps) {
    const bool sounding = !wave_->idle();
    {
        std::lock_guard lock(mutex_);
        device_open_ = false;
        no_device_ = true;
    }
    // What was sounding goes on in silence.
    if (sounding && steps != nullptr) silent_.start(*steps);
    // A device that stopped taking samples may not come back from a close
    // either: it closes on a thread of its own, which the end of the
    // program does not wait for.
    std::thread closing = start_signal_free_thread([device] {
        device.alsa->snd_pcm_drop(device.pcm);
        device.alsa->snd_pcm_close(device.pcm);
    });
    if (closing.joinable()) closing.detach();
}

} // namespace foliator
