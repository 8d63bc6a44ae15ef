#include "console/tone_queue.h"
#include "platform/audio/tone_wave.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace foliator {
namespace {

// Playback steps straight from a queue, counted.
struct QueueSteps : PlaybackSteps {
    ToneQueue queue;
    int calls = 0;
    std::uint16_t playback_step() override {
        ++calls;
        return queue.step();
    }
};

// Renders in chunks of an awkward size until playback has stopped and one
// more chunk has been taken.
std::vector<std::int16_t> render_all(ToneWave& wave, PlaybackSteps& steps, const ToneQueue& queue) {
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> chunk(333);
    bool last = false;
    while (!last) {
        last = !queue.playing();
        wave.render(chunk, steps);
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

std::uint64_t samples_for(std::uint64_t periods, std::uint32_t rate) {
    return periods * cycles_per_period * rate / timer_input_hz;
}

// Lengths of the runs of samples of one sign in [begin, end).
std::vector<int> half_cycles(const std::vector<std::int16_t>& s, std::size_t begin,
                             std::size_t end) {
    std::vector<int> runs;
    for (std::size_t i = begin; i < end;) {
        std::size_t j = i;
        while (j < end && (s[j] > 0) == (s[i] > 0)) ++j;
        runs.push_back(static_cast<int>(j - i));
        i = j;
    }
    return runs;
}

TEST(ToneWave, SignalLastsItsPeriodsToTheSampleAtEveryPitch) {
    for (std::uint32_t rate : {48'000u, 44'100u, 22'050u}) {
        QueueSteps steps;
        for (int i = 0; i < 5; ++i) {
            steps.queue.append({66, 1491});
            steps.queue.append({132, 994});
        }
        steps.queue.start_playing();
        ToneWave wave(rate);
        wave.request_start();
        const auto out = render_all(wave, steps, steps.queue);

        const std::uint64_t end = samples_for(990, rate);
        ASSERT_GT(out.size(), end);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i] == 0, i >= end) << "sample " << i << " at " << rate;
        EXPECT_EQ(steps.calls, 991); // one per period, then the one that stops

        // Each note's samples hold its own square wave: half cycles of
        // divisor / 2 timer cycles, to within a sample.
        std::uint64_t periods = 0;
        for (int note = 0; note < 10; ++note) {
            const bool low = note % 2 == 0;
            const std::uint64_t begin = samples_for(periods, rate);
            periods += low ? 66 : 132;
            const std::uint64_t finish = samples_for(periods, rate);
            const double half = (low ? 1491 : 994) / 2.0 * rate / timer_input_hz;
            auto runs = half_cycles(out, begin, finish);
            ASSERT_GT(runs.size(), 4u);
            // The first and last runs are cut by the change of note.
            for (std::size_t r = 1; r + 1 < runs.size(); ++r)
                EXPECT_NEAR(runs[r], half, 1.0) << "note " << note << " at " << rate;
        }
    }
}

TEST(ToneWave, PitchesAboveHearingAreSilenceOfTheRightLength) {
    QueueSteps steps;
    steps.queue.append({33, 18});  // frequency 0
    steps.queue.append({33, 36});  // 33 kHz
    steps.queue.append({33, 994}); // audible again
    steps.queue.start_playing();
    ToneWave wave(48'000);
    wave.request_start();
    const auto out = render_all(wave, steps, steps.queue);
    const auto silent_end = samples_for(66, 48'000);
    for (std::size_t i = 0; i < silent_end; ++i) ASSERT_EQ(out[i], 0) << i;
    EXPECT_NE(out[silent_end], 0);
    EXPECT_EQ(steps.calls, 100);
}

TEST(ToneWave, StopSilencesAtTheNextBufferAndStartBeginsAfresh) {
    QueueSteps steps;
    steps.queue.append({1000, 994});
    steps.queue.start_playing();
    ToneWave wave(48'000);
    std::vector<std::int16_t> chunk(512);
    wave.render(chunk, steps); // no start requested yet
    EXPECT_EQ(steps.calls, 0);
    EXPECT_EQ(chunk, std::vector<std::int16_t>(512, 0));

    wave.request_start();
    wave.render(chunk, steps);
    EXPECT_EQ(chunk[0], ToneWave::amplitude);
    const int calls = steps.calls;
    steps.queue.stop();
    wave.request_stop();
    wave.render(chunk, steps);
    EXPECT_EQ(steps.calls, calls);
    EXPECT_EQ(chunk, std::vector<std::int16_t>(512, 0));

    steps.queue.append({1, 994});
    steps.queue.start_playing();
    wave.request_start();
    wave.render(chunk, steps);
    const auto one_period = samples_for(1, 48'000);
    for (std::size_t i = 0; i < chunk.size(); ++i) EXPECT_EQ(chunk[i] == 0, i >= one_period) << i;
}

} // namespace
} // namespace foliator
