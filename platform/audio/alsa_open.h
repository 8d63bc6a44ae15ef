#pragma once

#include "platform/process/host_wait.h"

#include <chrono>
#include <cstdint>

typedef struct _snd_pcm snd_pcm_t;

namespace foliator {

struct AlsaLibrary;

// ALSA's default playback device as it was opened, through `alsa`: signed
// 16-bit mono samples at `rate`, written `period` frames at a time into a
// buffer of `buffer` frames.
struct AlsaDevice {
    const AlsaLibrary* alsa = nullptr;
    snd_pcm_t* pcm = nullptr;
    std::uint32_t rate = 0;
    std::uint32_t buffer = 0;
    std::uint32_t period = 0;
};

enum class AlsaOpenOutcome {
    opened,
    no_device, // none there, or it refused the format
    abandoned, // no answer within the deadline, or an ending signal came
};

struct AlsaOpenResult {
    AlsaOpenOutcome outcome = AlsaOpenOutcome::no_device;
    AlsaDevice device;
};

// Opens the default device on a thread of its own, since a sound server that
// takes the connection and never answers holds the open up for as long as
// the library waits. The wait goes through `waits` and ends at `deadline` or
// at an ending signal; an open given up on closes its device itself if it
// ever comes back, and ALSA must not be called again in this run (the
// abandoned open may still be inside it). ALSA's own messages are turned
// away from the terminal before the first call. ALSA itself is loaded here,
// the first time: no library is no device.
AlsaOpenResult open_alsa_device(std::uint32_t wanted_rate, std::chrono::microseconds latency,
                                const HostWait& waits, HostWait::Clock::time_point deadline);

} // namespace foliator
