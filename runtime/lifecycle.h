#pragma once

#include "runtime/run_time_error.h"

#include <functional>
#include <string_view>

namespace foliator {

class TextScreen;
class KeySource;
class StdStreams;

// The ends of the program other than an error, thrown to the frame.
struct ProgramEnd {
    enum class Kind { normal, brk, signal } kind = Kind::normal;
    int signal = 0;
};

// Orderly end: nothing is printed, the screen stays as it is.
[[noreturn]] void end_program();
// Ctrl-C or Ctrl-Break while a line is typed: "*Break*" at the cursor.
[[noreturn]] void break_program();
// A signal from outside asked the program to end.
[[noreturn]] void end_by_signal(int signal);
// Ends the program if a signal from outside has asked for it.
void check_ending_signal();

// The text of an error number; "Unprintable error" for a number without one.
std::string_view error_text(int code);

// Places in the start and closing steps that other parts fill at start.
struct Slots {
    std::function<void()> channel_close; // closes every open channel
    std::function<void()> tone_start;    // reserves the note queue, silences
    std::function<void()> tone_close;    // drops queued notes, silences
};

// What the frame needs of the console and the host.
struct FrameServices {
    TextScreen& screen;
    KeySource& keys;
    StdStreams& streams;
    // Stands for the pause before the key wait; tests make it instant.
    std::function<void()> pause = [] {};
};

// Exit statuses.
inline constexpr int exit_normal = 0;
inline constexpr int exit_error = 1;
inline constexpr int exit_break = 130;

// The program's frame: start steps, the main routine, the report of a
// run-time error and the closing steps. Returns the exit status; the caller
// ends the process with it.
class Lifecycle {
public:
    explicit Lifecycle(FrameServices services) : services_(services) {}

    Slots& slots() { return slots_; }
    // The main loop names the call under way, for the location of a report.
    void at(Location location) { location_ = location; }
    Location location() const { return location_; }
    int last_error() const { return last_error_; }

    int run_program(const std::function<void()>& main_routine);

private:
    void report(int code);
    int shut_down(int status);
    // False when a signal from outside ended the wait.
    bool wait_for_return_key();

    FrameServices services_;
    Slots slots_;
    Location location_;
    int last_error_ = 0;
};

} // namespace foliator
