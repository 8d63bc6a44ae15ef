#include "console/tone_generator.h"
#include "platform/audio/audio_alsa.h"
#include "support/alsa_home.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace foliator {
namespace {

using testing::AlsaHome;
using testing::ScopedEnvironment;
using testing::TempDir;
using Clock = std::chrono::steady_clock;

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

// ALSA reads its configuration once for the process; each case has a home
// of its own.
class AlsaAudio : public ::testing::Test {
protected:
    AlsaAudio() { snd_config_update_free_global(); }
};

double periods(Clock::duration d) {
    return std::chrono::duration<double>(d).count() * timer_input_hz / cycles_per_period;
}

TEST_F(AlsaAudio, SignalThroughTheFileCapture) {
    TempDir dir;
    AlsaHome home(dir / "sound.raw");
    ScopedEnvironment environment{{"HOME", home.path().string()}};
    auto audio = std::make_unique<AlsaAudioOut>();
    AlsaAudioOut& alsa = *audio;
    ToneGenerator tones(std::move(audio));

    ::testing::internal::CaptureStderr();
    tones.start_slot();
    const auto begin = Clock::now();
    for (int i = 0; i < 5; ++i) {
        tones.play_tone(800, 2.0f);
        tones.play_tone(1200, 4.0f);
    }
    const bool still_sounding = tones.tone_playing();
    tones.wait_while_playing();
    const auto played = Clock::now() - begin;
    const bool opened = alsa.device_open();
    // After a while of silence the device is given back, with all of the
    // sound written.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (alsa.device_open() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const bool given_back = !alsa.device_open();
    const auto samples = read_samples(dir.read_file("sound.raw"));
    // The next note opens it again.
    tones.play_tone(1200, 1.0f);
    const bool reopened = alsa.device_open();
    tones.close_slot();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ASSERT_TRUE(opened);
    EXPECT_TRUE(still_sounding); // the last notes sound after the tenth call
    EXPECT_TRUE(given_back);
    EXPECT_TRUE(reopened);
    const std::uint32_t rate = alsa.sample_rate();
    ASSERT_EQ(rate, 48'000u);
    const double period = double{cycles_per_period} * rate / timer_input_hz;
    // The null device takes samples at once; the program keeps to the clock,
    // at most one buffer (and the period being written) ahead of it.
    EXPECT_GE(periods(played), 990 - alsa.frames_ahead() / period);

    std::size_t first = 0;
    while (first < samples.size() && samples[first] == 0) ++first;
    std::size_t last = samples.size();
    while (last > first && samples[last - 1] == 0) --last;
    ASSERT_LT(first, last);
    // 990 periods, within one sample, and not one silent sample inside.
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

TEST_F(AlsaAudio, WithoutADeviceTheSilentClockKeepsTheTime) {
    AlsaHome home{AlsaHome::NoDevice{}};
    ScopedEnvironment environment{{"HOME", home.path().string()}};
    auto audio = std::make_unique<AlsaAudioOut>();
    AlsaAudioOut& alsa = *audio;
    ToneGenerator tones(std::move(audio));

    // ALSA's complaints about the missing card must not reach the terminal.
    ::testing::internal::CaptureStderr();
    const auto begin = Clock::now();
    tones.play_tone(800, 1.0f); // 33 periods, 56.6 ms
    EXPECT_TRUE(tones.tone_playing());
    tones.wait_while_playing();
    const auto elapsed = Clock::now() - begin;
    EXPECT_FALSE(alsa.device_open());
    tones.close_slot();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_GE(periods(elapsed), 33);
    EXPECT_LT(elapsed, std::chrono::seconds(2));
}

TEST_F(AlsaAudio, ADeviceThatStopsTakingSamplesHandsTheSoundToTheSilentClock) {
    // A tenth of a second of the signal, then nothing more.
    AlsaHome home(AlsaHome::StallingDevice{ALSA_STALLING_DEVICE, 4'800});
    ScopedEnvironment environment{{"HOME", home.path().string()}};
    auto audio = std::make_unique<AlsaAudioOut>();
    AlsaAudioOut& alsa = *audio;
    ToneGenerator tones(std::move(audio));

    ::testing::internal::CaptureStderr();
    const auto begin = Clock::now();
    tones.play_tone(800, 2.0f);
    const bool opened = alsa.device_open();
    tones.play_tone(1200, 4.0f);
    for (int i = 1; i < 5; ++i) {
        tones.play_tone(800, 2.0f);
        tones.play_tone(1200, 4.0f);
    }
    tones.wait_while_playing();
    const auto played = Clock::now() - begin;
    const bool given_up = !alsa.device_open();
    // The next note goes to the silent clock at once.
    tones.play_tone(800, 1.0f);
    const bool still_given_up = !alsa.device_open();
    tones.close_slot();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    EXPECT_TRUE(opened);
    EXPECT_TRUE(given_up);
    EXPECT_TRUE(still_given_up);
    // The whole signal sounds, in silence once the device stopped, with the
    // device's last second waited for on top.
    EXPECT_GE(played, AlsaAudioOut::stall_time);
    EXPECT_GE(periods(played - AlsaAudioOut::stall_time), 990 - 200);
    EXPECT_LT(played, AlsaAudioOut::stall_time + std::chrono::seconds(4));
}

TEST_F(AlsaAudio, AnOpenThatNeverComesBackIsGivenUpAfterHalfASecond) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "unread").c_str(), 0600), 0);
    AlsaHome home(dir / "unread");
    ScopedEnvironment environment{{"HOME", home.path().string()}};
    auto audio = std::make_unique<AlsaAudioOut>();
    AlsaAudioOut& alsa = *audio;
    ToneGenerator tones(std::move(audio));

    ::testing::internal::CaptureStderr();
    auto begin = Clock::now();
    tones.play_tone(800, 1.0f);
    const auto first_open = Clock::now() - begin;
    tones.wait_while_playing();
    const auto first_note = Clock::now() - begin;
    EXPECT_FALSE(alsa.device_open());
    // The abandoned open may still be inside ALSA: the next note does not
    // wait for another.
    begin = Clock::now();
    tones.play_tone(800, 1.0f);
    const auto second_open = Clock::now() - begin;
    tones.close_slot();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    EXPECT_GE(first_open, AlsaAudioOut::open_deadline);
    EXPECT_LT(first_open, AlsaAudioOut::open_deadline + std::chrono::seconds(1));
    EXPECT_GE(periods(first_note - first_open), 33 - 1); // timed by the silent clock
    EXPECT_LT(second_open, AlsaAudioOut::open_deadline);

    // When the open comes back at last, its thread closes the device.
    const int reader = open((dir / "unread").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    pollfd closed{reader, POLLHUP, 0};
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    char byte;
    bool writer_gone = false;
    while (!writer_gone && Clock::now() < deadline) {
        // Before the writer's open the FIFO reads as ended too; POLLHUP
        // comes only once a writer has been there and left.
        writer_gone = poll(&closed, 1, 50) == 1 && (closed.revents & POLLHUP) != 0 &&
                      read(reader, &byte, 1) == 0;
    }
    close(reader);
    EXPECT_TRUE(writer_gone);
}

} // namespace
} // namespace foliator
