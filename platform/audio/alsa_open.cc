#include "platform/audio/alsa_open.h"

#include "platform/process/signal_free_thread.h"

#include "platform/audio/alsa_library.h"
#include <poll.h>

#include <memory>
#include <mutex>

namespace foliator {

namespace {

// ALSA writes its errors to standard error unless told otherwise; the
// program's screen must stay clean.
void discard_alsa_error(const char*, int, const char*, int, const char*, ...) {}

// One attempt, shared by the program and the thread that makes it. The
// thread owns the attempt as long as it runs: the program may give up on it.
struct Opening {
    std::mutex mutex;
    WakeEvent done; // raised once `finished` is set
    bool finished = false;
    bool abandoned = false;
    AlsaDevice device;
};

AlsaDevice open_default(const AlsaLibrary& alsa, std::uint32_t rate,
                        std::chrono::microseconds latency) {
    AlsaDevice device;
    snd_pcm_t* pcm = nullptr;
    // Not blocking: a device in use elsewhere refuses at once instead of
    // holding the open, and the writes wait in poll where a stop reaches them.
    if (alsa.snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return device;
    // ALSA converts the rate and the format where the device wants others.
    if (alsa.snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, rate, 1,
                                static_cast<unsigned>(latency.count())) < 0) {
        alsa.snd_pcm_close(pcm);
        return device;
    }
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_uframes_t period = 0;
    if (alsa.snd_pcm_get_params(pcm, &buffer, &period) < 0 || period == 0 || buffer < period) {
        alsa.snd_pcm_close(pcm);
        return device;
    }
    device.alsa = &alsa;
    device.pcm = pcm;
    device.rate = rate;
    device.buffer = static_cast<std::uint32_t>(buffer);
    device.period = static_cast<std::uint32_t>(period);
    return device;
}

} // namespace

AlsaOpenResult open_alsa_device(std::uint32_t wanted_rate, std::chrono::microseconds latency,
                                const HostWait& waits, HostWait::Clock::time_point deadline) {
    const AlsaLibrary* alsa = alsa_library();
    if (alsa == nullptr) return {};
    alsa->snd_lib_error_set_handler(discard_alsa_error);
    auto opening = std::make_shared<Opening>();
    std::thread thread = start_signal_free_thread([opening, alsa, wanted_rate, latency] {
        AlsaDevice device = open_default(*alsa, wanted_rate, latency);
        std::lock_guard lock(opening->mutex);
        if (opening->abandoned) {
            if (device.pcm != nullptr) alsa->snd_pcm_close(device.pcm);
            return;
        }
        opening->device = device;
        opening->finished = true;
        opening->done.raise();
    });
    if (!thread.joinable()) return {};
    thread.detach();
    // The wait keeps the screen current and ends early on an ending signal.
    for (;;) {
        {
            std::lock_guard lock(opening->mutex);
            if (opening->finished) break;
        }
        if (waits.wait(opening->done.fd(), POLLIN, deadline) != HostWait::Outcome::ready) break;
        opening->done.drain();
    }
    std::lock_guard lock(opening->mutex);
    if (!opening->finished) {
        opening->abandoned = true;
        return {AlsaOpenOutcome::abandoned, {}};
    }
    if (opening->device.pcm == nullptr) return {};
    return {AlsaOpenOutcome::opened, opening->device};
}

} // namespace foliator
