#pragma once

#include <array>
#include <cstdint>

namespace foliator {

// One queued note: how many playback periods it lasts, and the timer input
// cycles per cycle of its tone.
struct ToneNote {
    std::uint16_t length = 0;
    std::uint16_t divisor = 0;
};

// What a playback step returns when nothing sounds any more.
inline constexpr std::uint16_t no_tone = 0;

// The note queue with its counters, as the program thread and the playback
// step share it. Not synchronised itself: its owner holds a lock around every
// call.
class ToneQueue {
public:
    static constexpr int capacity = 38;

    // The pacing rule: the program runs at most two notes ahead of the sound.
    bool must_wait() const { return count_ >= 2 || periods_left_ >= 2; }
    // Counts the steps after which the pacing rule let the program go on.
    std::uint64_t releases() const { return releases_; }
    // Whether a program that began to wait when releases() was `since` may
    // go on. The audio side runs its steps in bursts, a buffer of sound at a
    // time, so the program may only see the moment that released it when the
    // state has moved on again; it goes on all the same.
    bool may_go_on(std::uint64_t since) const { return !must_wait() || releases_ != since; }
    bool full() const { return count_ == capacity; }
    void append(ToneNote note);

    bool playing() const { return playing_; }
    void start_playing() { playing_ = true; }

    // One playback period begins: counts the sounding note down and takes
    // the next one when it has ended. Returns the divisor that sounds during
    // this period, or no_tone once playback has stopped.
    std::uint16_t step();
    // Silence, nothing queued, not playing.
    void stop();

    int notes_waiting() const { return count_; }
    std::uint16_t periods_left() const { return periods_left_; }

private:
    void advance();

    std::array<ToneNote, capacity> ring_{};
    int head_ = 0;
    int count_ = 0;
    std::uint16_t periods_left_ = 0;
    std::uint16_t divisor_ = no_tone;
    bool playing_ = false;
    std::uint64_t releases_ = 0;
};

} // namespace foliator
