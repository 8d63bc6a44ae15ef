/*
 * Steers a program's sound by writing an .asoundrc into a temporary directory used as HOME; the
 * constructor chosen decides what the default device becomes. ScopedEnvironment is independent of
 * that: it records old values while setting new ones, and its destructor restores them.
 */
#include "support/alsa_home.h"

#include <cstdlib>

namespace foliator::testing {

AlsaHome::AlsaHome(const std::filesystem::path& capture) {
    dir_.write_file(".asoundrc", "pcm.!default { type file; slave.pcm \"null\"; file \"" +
                                     capture.string() + "\"; format \"raw\" }\n");
}

AlsaHome::AlsaHome(NoDevice) {
    dir_.write_file(".asoundrc", "pcm.!default { type hw; card 63 }\n");
}

AlsaHome::AlsaHome(const StallingDevice& device) {
    dir_.write_file(".asoundrc", "pcm_type.foliator_stall { lib \"" + device.plugin +
                                     "\" }\npcm.!default { type foliator_stall; frames " +
                                     std::to_string(device.frames) + " }\n");
}

const AlsaHome& discarding_alsa_home() {
    // Built at the first call and kept until the process exits, so callers may hold the reference.
    static const AlsaHome home("/dev/null");
    return home;
}

ScopedEnvironment::ScopedEnvironment(
    std::initializer_list<std::pair<std::string, std::string>> values) {
    for (const auto& [name, value] : values) {
        const char* old = std::getenv(name.c_str());
        // Copied before setenv, which may invalidate getenv's pointer; nullopt keeps unset apart
        // from empty.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }
}

ScopedEnvironment::~ScopedEnvironment() {
    for (const auto& [name, old] : saved_) {
        if (old)
            setenv(name.c_str(), old->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

} // namespace foliator::testing
