#include "console/tone_generator.h"
#include "platform/audio/audio_sdl.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace foliator {
namespace {

// Environment variables that SDL reads when its audio starts, for the life
// of the object.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<std::string, std::string>> values) {
        for (const auto& [name, value] : values) {
            setenv(name.c_str(), value.c_str(), 1);
            names_.push_back(name);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& name : names_) unsetenv(name.c_str());
    }

private:
    std::vector<std::string> names_;
};

std::vector<std::int16_t> read_samples(const std::string& bytes) {
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// A stretch of one pitch, found from the lengths of the runs of one sign.
struct Segment {
    bool low; // the 800 Hz tone (half cycles near 30 samples at 48 kHz)
    std::size_t begin, end;
    std::vector<int> runs;
};

std::vector<Segment> segments(const std::vector<std::int16_t>& s, std::size_t begin,
                              std::size_t end, double threshold) {
    std::vector<Segment> found;
    for (std::size_t i = begin; i < end;) {
        std::size_t j = i;
        while (j < end && (s[j] > 0) == (s[i] > 0)) ++j;
        const int run = static_cast<int>(j - i);
        const bool low = run > threshold;
        if (found.empty() || found.back().low != low) found.push_back({low, i, i, {}});
        found.back().end = j;
        found.back().runs.push_back(run);
        i = j;
    }
    return found;
}

TEST(SdlAudio, SignalThroughTheDiskDriver) {
    testing::TempDir dir;
    const auto file = dir / "sound.raw";
    // A delay of 2 ms per buffer of about 11 ms plays about five times faster
    // than real time; with no delay at all the driver does not pace itself,
    // and the program could not keep the queue fed on a busy machine.
    ScopedEnvironment environment{{"SDL_AUDIODRIVER", "disk"},
                                  {"SDL_DISKAUDIOFILE", file.string()},
                                  {"SDL_DISKAUDIODELAY", "2"}};
    auto audio = std::make_unique<SdlAudioOut>();
    SdlAudioOut& sdl = *audio;
    ToneGenerator tones(std::move(audio));

    ::testing::internal::CaptureStderr();
    tones.start_slot();
    for (int i = 0; i < 5; ++i) {
        tones.play_tone(800, 2.0f);
        tones.play_tone(1200, 4.0f);
    }
    const bool still_sounding = tones.tone_playing();
    tones.wait_while_playing();
    const bool opened = sdl.device_open();
    // After a while of silence the device is given back, with all of the
    // sound written.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sdl.device_open() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool given_back = !sdl.device_open();
    const auto samples = read_samples(dir.read_file("sound.raw"));
    // The next note opens it again.
    tones.play_tone(1200, 1.0f);
    const bool reopened = sdl.device_open();
    tones.close_slot();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ASSERT_TRUE(opened);
    EXPECT_TRUE(still_sounding); // the last notes sound after the tenth call
    EXPECT_TRUE(given_back);
    EXPECT_TRUE(reopened);
    const std::uint32_t rate = sdl.sample_rate();
    ASSERT_EQ(rate, 48'000u);

    std::size_t first = 0;
    while (first < samples.size() && samples[first] == 0) ++first;
    std::size_t last = samples.size();
    while (last > first && samples[last - 1] == 0) --last;
    ASSERT_LT(first, last);
    // 990 periods, within one sample, and not one silent sample inside.
    const double period = double{cycles_per_period} * rate / timer_input_hz;
    EXPECT_NEAR(double(last - first), 990 * period, 1.0);
    for (std::size_t i = first; i < last; ++i) ASSERT_NE(samples[i], 0) << "gap at " << i;

    const auto found = segments(samples, first, last, 25);
    ASSERT_EQ(found.size(), 10u);
    for (std::size_t k = 0; k < found.size(); ++k) {
        const auto& seg = found[k];
        SCOPED_TRACE("segment " + std::to_string(k));
        EXPECT_EQ(seg.low, k % 2 == 0);
        // Segment edges are found to within a half cycle, a third of a period.
        EXPECT_NEAR((seg.end - seg.begin) / period, seg.low ? 66 : 132, 1.0);
        // The pitch from whole cycles between rising (or falling) crossings
        // inside the segment, away from the runs that a change of note cuts.
        ASSERT_GT(seg.runs.size(), 10u);
        const std::size_t cycles = (seg.runs.size() - 4) / 2;
        std::size_t samples_in_cycles = 0;
        for (std::size_t r = 2; r < 2 + 2 * cycles; ++r) samples_in_cycles += seg.runs[r];
        const double hz = double(rate) * cycles / samples_in_cycles;
        EXPECT_NEAR(hz, seg.low ? 800.25 : 1200.38, 0.5);
    }
}

TEST(SdlAudio, WithoutADeviceTheSilentClockKeepsTheTime) {
    ScopedEnvironment environment{{"SDL_AUDIODRIVER", "no-such-driver"}};
    auto audio = std::make_unique<SdlAudioOut>();
    SdlAudioOut& sdl = *audio;
    ToneGenerator tones(std::move(audio));

    ::testing::internal::CaptureStderr();
    const auto begin = std::chrono::steady_clock::now();
    tones.play_tone(800, 1.0f); // 33 periods, 56.6 ms
    EXPECT_TRUE(tones.tone_playing());
    tones.wait_while_playing();
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_FALSE(sdl.device_open());
    tones.close_slot();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_GE(elapsed, std::chrono::microseconds(56'600));
    EXPECT_LT(elapsed, std::chrono::seconds(2));
}

} // namespace
} // namespace foliator
