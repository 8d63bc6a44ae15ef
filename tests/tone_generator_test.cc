/*
 * Checks the tone generator with the test in the place of the audio device. play_tone puts notes
 * in a queue, and they move on only when a test runs playback steps, one period each. A call that
 * finds two notes waiting blocks, so such calls run on another thread while the test steps. A
 * timeout of 30 ms shows that a call still waits; the 5 s ones only keep a failing test from
 * hanging.
 */
#include "console/tone_generator.h"
#include "platform/process/host_signals.h"
#include "runtime/lifecycle.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <limits>
#include <memory>
#include <ostream>
#include <vector>

namespace foliator {
namespace {

using namespace std::chrono_literals;

// Stands for the audio device; the test runs the playback steps itself.
struct ManualAudio : AudioOut {
    // Lives outside the device because the generator owns the device; the test reads the counts
    // here and gets the steps to run from it.
    struct Record {
        PlaybackSteps* steps = nullptr;
        int starts = 0;
        int stops = 0;
        int closes = 0;
    };
    explicit ManualAudio(Record& record) : record(record) {}
    void start(PlaybackSteps& steps) override {
        record.steps = &steps;
        ++record.starts;
    }
    void stop() override { ++record.stops; }
    void close() override { ++record.closes; }
    Record& record;
};

// A run of periods with one divisor. Google Test finds PrintTo by itself and uses it to show a
// stretch in a failure message.
struct Stretch {
    std::uint16_t divisor;
    int periods;
    bool operator==(const Stretch&) const = default;
    friend void PrintTo(const Stretch& s, std::ostream* out) {
        *out << s.divisor << "x" << s.periods;
    }
};

// The order of the members matters: tones refers to signals and audio, so they are declared first
// and outlive it.
struct ToneFixture : ::testing::Test {
    HostSignals signals;
    ManualAudio::Record audio;
    ToneGenerator tones{std::make_unique<ManualAudio>(audio), HostWait(&signals)};

    // The steps pointer is null until the first start, so a note must have been played before this
    // is called.
    std::uint16_t step() { return audio.steps->playback_step(); }
    void steps(int n) {
        for (int i = 0; i < n; ++i) step();
    }
    // Runs the steps until playback stops: what sounded, stretch by stretch.
    std::vector<Stretch> play_out() {
        // Neighbouring notes of one divisor merge into a single stretch. The step that returns
        // no_tone is used up as well, so playback has ended on return.
        std::vector<Stretch> sound;
        if (audio.steps == nullptr) return sound;
        for (std::uint16_t d; (d = step()) != no_tone;) {
            if (!sound.empty() && sound.back().divisor == d)
                ++sound.back().periods;
            else
                sound.push_back({d, 1});
        }
        return sound;
    }
    // The error number that play_tone raised, 0 when it returned.
    int error_of(std::int16_t frequency, float duration) {
        return testing::raised([&] { tones.play_tone(frequency, duration); });
    }
    // A call made on another thread, so that the test can run the steps it
    // waits for.
    std::future<void> play_later(std::int16_t frequency, float duration) {
        // The future from std::async waits in its destructor until the call is done. A test that
        // gives up early must therefore free the blocked call first, or it hangs.
        return std::async(std::launch::async,
                          [this, frequency, duration] { tones.play_tone(frequency, duration); });
    }
};

struct NoteCase {
    std::int16_t frequency;
    float duration;
    Stretch note;
};

// The lengths agree with 22 times the duration, rounded, then times 1.5, rounded down and held to
// 65,535. For 1985 that is 43,670 and then 65,505; for 1986 it would be 65,538. Divisors are cut
// to whole numbers: 1,193,180 / 800 gives 1491.
TEST_F(ToneFixture, NoteLengthsAndDivisors) {
    const NoteCase cases[] = {
        {800, 2.0f, {1491, 66}},
        {1200, 4.0f, {994, 132}},
        {37, 1.0f, {32'248, 33}}, // 1,193,180 / 37, the largest divisor
        {32'767, 1.0f, {36, 33}},
        {0, 1.0f, {18, 33}},     // above hearing: a silence of the length
        {800, 0.03f, {1491, 1}}, // 22 x 0.03 = 0.66 gives 1
        {800, 1985.0f, {1491, 65'505}},
        {800, 1986.0f, {1491, 65'535}},
        {800, 65'535.4f, {1491, 65'535}},
    };
    for (const auto& c : cases) {
        tones.play_tone(c.frequency, c.duration);
        EXPECT_EQ(play_out(), std::vector<Stretch>{c.note})
            << c.frequency << " Hz for " << c.duration;
        EXPECT_FALSE(tones.tone_playing());
    }
}

// Negative zero is refused, although a plain zero is a valid duration that silences the queue. The
// start count stays 0 over all cases, as none of them may reach the device.
TEST_F(ToneFixture, RefusedArgumentsRaiseFiveAndQueueNothing) {
    const struct {
        std::int16_t frequency;
        float duration;
    } cases[] = {
        {36, 1.0f},
        {1, 1.0f},
        {-800, 1.0f},
        {800, -1.0f},
        {800, -0.0f},
        {5, -0.0f},
        {800, 65'535.5f}, // nearest even integer 65,536
        {800, std::numeric_limits<float>::infinity()},
        {800, std::numeric_limits<float>::quiet_NaN()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(c.frequency, c.duration), err::illegal_function_call)
            << c.frequency << " Hz for " << c.duration;
        EXPECT_FALSE(tones.tone_playing());
        EXPECT_EQ(audio.starts, 0);
    }
}

// 22 x 0.02 is 0.44 and rounds to nothing, so the call returns before any wait. It also returns
// before the frequency check, since 5 raises no error here.
TEST_F(ToneFixture, TinyDurationDoesNothingAndDoesNotWait) {
    tones.play_tone(800, 2.0f);
    tones.play_tone(1200, 4.0f); // two waiting: another note would have to wait
    // Nothing runs the steps here, so any wait would never end.
    tones.play_tone(5, 0.01f);
    tones.play_tone(800, 0.02f);
    EXPECT_EQ(play_out(), (std::vector<Stretch>{{1491, 66}, {994, 132}}));
}

// Ten steps into the first note, the call drops the rest of it and the whole second note.
TEST_F(ToneFixture, ZeroDurationSilencesWhateverTheFrequency) {
    tones.play_tone(800, 2.0f);
    tones.play_tone(1200, 4.0f);
    steps(10);
    tones.play_tone(5, 0.0f);
    EXPECT_FALSE(tones.tone_playing());
    EXPECT_EQ(audio.stops, 1);
    EXPECT_EQ(step(), no_tone);
    // The next note starts playback afresh and sounds alone.
    tones.play_tone(1200, 1.0f);
    EXPECT_EQ(audio.starts, 2);
    EXPECT_EQ(play_out(), (std::vector<Stretch>{{994, 33}}));
}

// The 33rd period is still playing; only the step after it finds the queue empty and ends
// playback.
TEST_F(ToneFixture, SilentNoteKeepsTonePlaying) {
    tones.play_tone(0, 1.0f);
    EXPECT_TRUE(tones.tone_playing());
    for (int i = 0; i < 33; ++i) {
        EXPECT_EQ(step(), 18);
        EXPECT_TRUE(tones.tone_playing());
    }
    EXPECT_EQ(step(), no_tone);
    EXPECT_FALSE(tones.tone_playing());
}

TEST_F(ToneFixture, CallWhileIdleReturnsAtOnceAndStartsPlayback) {
    EXPECT_FALSE(tones.tone_playing());
    tones.play_tone(800, 2.0f); // no step ever ran
    EXPECT_TRUE(tones.tone_playing());
    EXPECT_EQ(audio.starts, 1);
    tones.play_tone(1200, 4.0f);
    EXPECT_EQ(audio.starts, 1); // already playing
}

TEST_F(ToneFixture, ThirdCallWaitsForTheLastPeriodOfTheFirstNote) {
    tones.play_tone(800, 2.0f);
    tones.play_tone(1200, 4.0f);
    auto third = play_later(800, 2.0f);
    steps(65); // the first note is taken at the first step: 2 periods left
    EXPECT_EQ(third.wait_for(30ms), std::future_status::timeout);
    // This 66th step begins the last period of the first note, which lets the call go on. The
    // first note is then used up, so play_out finds the other two whole.
    step();
    if (third.wait_for(5s) != std::future_status::ready) {
        tones.stop_tones(); // lets the thread go
        FAIL() << "the third call did not return in the last period";
    }
    third.get();
    EXPECT_EQ(play_out(), (std::vector<Stretch>{{994, 132}, {1491, 66}}));
}

// Frequency 20 is too low, but the call first waits for its place like a valid one. The error
// travels through the future and is thrown by get. Nothing was queued for it, so only the second
// note remains.
TEST_F(ToneFixture, RefusedFrequencyRaisesOnlyAfterTheWait) {
    tones.play_tone(800, 2.0f);
    tones.play_tone(1200, 4.0f);
    auto refused = play_later(20, 2.0f);
    EXPECT_EQ(refused.wait_for(30ms), std::future_status::timeout);
    steps(66);
    ASSERT_EQ(refused.wait_for(5s), std::future_status::ready);
    try {
        refused.get();
        ADD_FAILURE() << "frequency 20 was accepted";
    } catch (const RunTimeError& error) {
        EXPECT_EQ(error.code, err::illegal_function_call);
    }
    EXPECT_EQ(play_out(), (std::vector<Stretch>{{994, 132}}));
}

// A note of 33 periods needs a 34th step to end playback, so the wait holds after 33.
TEST_F(ToneFixture, BellWaitEndsWithPlayback) {
    tones.wait_while_playing(); // idle: returns at once
    tones.play_tone(800, 1.0f);
    auto bell = std::async(std::launch::async, [this] { tones.wait_while_playing(); });
    steps(33);
    EXPECT_EQ(bell.wait_for(30ms), std::future_status::timeout);
    step();
    ASSERT_EQ(bell.wait_for(5s), std::future_status::ready);
}

// Opening and closing the slot each stop the device, hence two stops. The step after closing gives
// no_tone although most of both notes was still queued.
TEST_F(ToneFixture, ClosingSlotDropsEverything) {
    tones.start_slot();
    EXPECT_EQ(audio.stops, 1);
    tones.play_tone(800, 2.0f);
    tones.play_tone(1200, 4.0f);
    steps(3);
    tones.close_slot();
    EXPECT_FALSE(tones.tone_playing());
    EXPECT_EQ(audio.stops, 2);
    EXPECT_EQ(audio.closes, 1);
    EXPECT_EQ(step(), no_tone);
}

// HostSignals must exist before the raise, as the default action of SIGTERM ends the process. No
// steps run here, so only the signal can end the waits, and the first wait must not use it up for
// the second.
TEST_F(ToneFixture, SignalFromOutsideEndsTheWaits) {
    tones.play_tone(800, 2.0f);
    tones.play_tone(1200, 4.0f);
    std::raise(SIGTERM);
    for (auto wait : {std::function<void()>([&] { tones.play_tone(800, 2.0f); }),
                      std::function<void()>([&] { tones.wait_while_playing(); })}) {
        try {
            wait();
            ADD_FAILURE() << "the wait did not end";
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.kind, ProgramEnd::Kind::signal);
            EXPECT_EQ(end.signal, SIGTERM);
        }
    }
}

} // namespace
} // namespace foliator
