#pragma once

#include "runtime/run_time_error.h"

#include <functional>
#include <string_view>
#include <utility>

namespace foliator {

class KeySource;
class StdStreams;

// The ends of the program other than an error, thrown to the lifecycle.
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

// Places in the start and closing steps that other parts fill at start.
struct Slots {
    std::function<void()> channel_close; // closes every open channel
    std::function<void()> tone_start;    // reserves the note queue, silences
    std::function<void()> tone_close;    // drops queued notes, silences
};

// The screen as the lifecycle uses it: the program's wiring fills these in
// from the console above, so that this layer needs nothing of it.
struct LifecycleScreen {
    std::function<void()> start;  // takes the display over
    std::function<void()> finish; // gives the display back
    std::function<void()> new_line;
    std::function<void(std::string_view)> print_bytes; // at the cursor, unformatted
    std::function<void()> flush;                       // before a wait for a key
};

// What the lifecycle needs of the console and the host.
struct LifecycleServices {
    LifecycleScreen screen;
    KeySource& keys;
    StdStreams& streams;
    // Stands for the pause before the key wait; tests make it instant.
    std::function<void()> pause = [] {};
};

// Exit statuses.
inline constexpr int exit_normal = 0;
inline constexpr int exit_error = 1;
inline constexpr int exit_break = 130;

// The program's lifecycle: start steps, the main routine, the report of a
// run-time error and the closing steps. Returns the exit status; the caller
// ends the process with it.
class Lifecycle {
public:
    explicit Lifecycle(LifecycleServices services) : services_(std::move(services)) {}

    Slots& slots() { return slots_; }
    // The main loop names the call under way, for the location of a report.
    void note_call(Location location) { location_ = location; }
    int last_error() const { return last_error_; }

    int run_program(const std::function<void()>& main_routine);

private:
    void report(int code);
    int shut_down(int status);
    // False when a signal from outside ended the wait.
    bool wait_for_return_key();

    LifecycleServices services_;
    Slots slots_;
    Location location_;
    int last_error_ = 0;
};

} // namespace foliator
