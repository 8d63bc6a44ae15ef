#include "platform/audio/alsa_library.h"

#include "platform/process/late_library.h"

namespace foliator {

std::optional<AlsaLibrary> load_alsa_library(const char* name) {
    AlsaLibrary library;
    // No sound is no failure: the reason has nowhere to go.
    if (!load_late_library(name, library).empty()) return std::nullopt;
    return library;
}

const AlsaLibrary* alsa_library() {
    // Made once, by the first caller, and not tried again.
    static const std::optional<AlsaLibrary> library = load_alsa_library(alsa_library_name);
    return library ? &*library : nullptr;
}

} // namespace foliator
