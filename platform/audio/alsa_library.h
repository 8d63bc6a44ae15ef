#pragma once

#include "platform/process/late_library.h"

#include <alsa/asoundlib.h>

#include <optional>

namespace foliator {

// Every ALSA function the tones call. The program does not link ALSA: a
// split from the command line never sounds, and the library would be mapped
// at every start.
#define FOLIATOR_ALSA_FUNCTIONS(X)                                                                 \
    X(snd_lib_error_set_handler)                                                                   \
    X(snd_pcm_close)                                                                               \
    X(snd_pcm_delay)                                                                               \
    X(snd_pcm_drop)                                                                                \
    X(snd_pcm_get_params)                                                                          \
    X(snd_pcm_open)                                                                                \
    X(snd_pcm_recover)                                                                             \
    X(snd_pcm_set_params)                                                                          \
    X(snd_pcm_start)                                                                               \
    X(snd_pcm_state)                                                                               \
    X(snd_pcm_wait)                                                                                \
    X(snd_pcm_writei)

// ALSA's functions, each typed from ALSA's own declaration, so that every
// call through the table is checked as a direct call would be.
struct AlsaLibrary {
    FOLIATOR_LATE_TABLE(FOLIATOR_ALSA_FUNCTIONS)
};

// The name ALSA is loaded by, as the system's loader looks it up.
inline constexpr const char* alsa_library_name = "libasound.so.2";

// ALSA, loaded the first time a tone needs the device and kept for the run;
// nothing when it cannot be loaded, and the tones then keep time silently,
// as they do without a device.
const AlsaLibrary* alsa_library();

// The table from the shared library `name` (left loaded), or nothing.
std::optional<AlsaLibrary> load_alsa_library(const char* name);

} // namespace foliator
