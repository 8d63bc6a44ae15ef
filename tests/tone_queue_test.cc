#include "console/tone_queue.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace foliator {
namespace {

constexpr ToneNote low{66, 1491};  // play_tone(800, 2.0)
constexpr ToneNote high{132, 994}; // play_tone(1200, 4.0)

// A stretch of sound: one divisor for a number of playback periods.
struct Stretch {
    std::uint16_t divisor;
    int periods;
    bool operator==(const Stretch&) const = default;
    friend void PrintTo(const Stretch& s, std::ostream* out) {
        *out << s.divisor << "x" << s.periods;
    }
};

void add_period(std::vector<Stretch>& sound, std::uint16_t divisor) {
    if (!sound.empty() && sound.back().divisor == divisor)
        ++sound.back().periods;
    else
        sound.push_back({divisor, 1});
}

// The main loop's signal against a consumer that runs `burst` steps at a
// time, the way an audio callback renders a buffer of sound, with the
// program looking at the queue only between bursts.
struct SignalRun {
    std::vector<long> returned_at; // steps taken when each call returned
    std::vector<Stretch> sound;    // no_tone marks a period without sound
    int waiting_after_last = 0;
    int left_after_last = 0;
};

SignalRun play_signal(int burst) {
    ToneQueue queue;
    SignalRun run;
    long steps = 0;
    auto step_burst = [&] {
        for (int i = 0; i < burst; ++i, ++steps) add_period(run.sound, queue.step());
    };
    for (int call = 0; call < 10; ++call) {
        const auto since = queue.releases();
        while (!queue.may_go_on(since)) step_burst();
        queue.append(call % 2 == 0 ? low : high);
        if (!queue.playing()) queue.start_playing();
        run.returned_at.push_back(steps);
        run.waiting_after_last = queue.notes_waiting();
        run.left_after_last = queue.periods_left();
    }
    while (queue.playing()) step_burst();
    // The step that found the queue empty begins the silence.
    EXPECT_EQ(run.sound.back().divisor, no_tone);
    run.sound.pop_back();
    return run;
}

std::vector<Stretch> signal_sound() {
    std::vector<Stretch> sound;
    for (int i = 0; i < 5; ++i) {
        sound.push_back({low.divisor, low.length});
        sound.push_back({high.divisor, high.length});
    }
    return sound;
}

TEST(ToneQueue, SignalRunsTwoNotesAheadAndSoundsWithoutGaps) {
    SignalRun run = play_signal(1);
    // Step 1 takes the first note; from the third call on, each call returns
    // in the last period of the note two places before its own.
    EXPECT_EQ(run.returned_at, (std::vector<long>{0, 0, 66, 198, 264, 396, 462, 594, 660, 792}));
    EXPECT_EQ(run.waiting_after_last, 2);
    EXPECT_EQ(run.left_after_last, 1);
    EXPECT_EQ(run.sound, signal_sound()); // 990 periods
}

TEST(ToneQueue, BurstsOfStepsStillKeepTheQueueFed) {
    // 6 steps are about one 11 ms buffer of sound; 65 is just short of the
    // shorter note.
    for (int burst : {6, 65}) {
        SignalRun run = play_signal(burst);
        EXPECT_EQ(run.sound, signal_sound()) << "burst " << burst;
    }
}

TEST(ToneQueue, NoteOfNPeriodsSoundsNStepsThenStops) {
    ToneQueue queue;
    queue.append({3, 1000});
    queue.start_playing();
    EXPECT_EQ(queue.step(), 1000);
    EXPECT_EQ(queue.step(), 1000);
    EXPECT_EQ(queue.step(), 1000);
    EXPECT_TRUE(queue.playing());
    EXPECT_EQ(queue.step(), no_tone);
    EXPECT_FALSE(queue.playing());
    EXPECT_EQ(queue.step(), no_tone);
}

TEST(ToneQueue, StopAtAnyStepLeavesNothing) {
    for (int stop_at = 0; stop_at <= 990; stop_at += 7) {
        ToneQueue queue;
        int steps = 0;
        for (int call = 0; call < 10 && steps < stop_at; ++call) {
            const auto since = queue.releases();
            while (!queue.may_go_on(since) && steps < stop_at) {
                queue.step();
                ++steps;
            }
            queue.append(call % 2 == 0 ? low : high);
            queue.start_playing();
        }
        while (queue.playing() && steps < stop_at) {
            queue.step();
            ++steps;
        }
        queue.stop();
        EXPECT_FALSE(queue.playing()) << stop_at;
        EXPECT_EQ(queue.notes_waiting(), 0) << stop_at;
        EXPECT_EQ(queue.periods_left(), 0) << stop_at;
        EXPECT_EQ(queue.step(), no_tone) << stop_at;
        // A new note after the stop sounds on its own.
        queue.append({2, 500});
        queue.start_playing();
        EXPECT_EQ(queue.step(), 500);
        EXPECT_EQ(queue.step(), 500);
        EXPECT_EQ(queue.step(), no_tone);
    }
}

TEST(ToneQueue, RingWrapsAroundItsCapacity) {
    ToneQueue queue;
    queue.start_playing();
    std::vector<Stretch> sound;
    for (int i = 0; i < 3 * ToneQueue::capacity; ++i) {
        queue.append({1, static_cast<std::uint16_t>(100 + i)});
        add_period(sound, queue.step());
    }
    ASSERT_EQ(sound.size(), 3u * ToneQueue::capacity);
    for (int i = 0; i < 3 * ToneQueue::capacity; ++i) EXPECT_EQ(sound[i].divisor, 100 + i);
    for (int i = 0; i < ToneQueue::capacity; ++i) queue.append({1, 7});
    EXPECT_TRUE(queue.full());
}

} // namespace
} // namespace foliator
