#pragma once

#include "support/temp_dir.h"

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace foliator::testing {

// A private HOME whose ALSA configuration makes the default device write the
// raw samples played into `capture`, through ALSA's file plugin in front of
// its null device (which takes samples as fast as they come). A capture that
// is a FIFO nobody reads holds the device's open up, as a sound server that
// never answers does.
class AlsaHome {
public:
    explicit AlsaHome(const std::filesystem::path& capture);
    // A default device that cannot be opened.
    struct NoDevice {};
    explicit AlsaHome(NoDevice);
    // A default device that takes the first `frames` frames and then no
    // more, from the test plugin built at `plugin`.
    struct StallingDevice {
        std::string plugin;
        long frames;
    };
    explicit AlsaHome(const StallingDevice& device);

    const std::filesystem::path& path() const { return dir_.path(); }
    // "HOME=...", for the environment of a program a test starts.
    std::string variable() const { return "HOME=" + path().string(); }

private:
    TempDir dir_;
};

// One home shared by the end-to-end tests, whose sound goes to /dev/null.
const AlsaHome& discarding_alsa_home();

// Environment variables set for the life of the object, then put back.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<std::string, std::string>> values);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace foliator::testing
