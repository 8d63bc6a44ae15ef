#pragma once

#include "runtime/run_time_error.h"

#include <functional>
#include <string>

namespace foliator {

class HostWait;
class SignalWatch;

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
// Ends the program if a signal from outside has asked for it: as `signals`
// see it (none: never), or as the signals `waits` watches see it.
void check_ending_signal(const SignalWatch* signals);
void check_ending_signal(const HostWait& waits);

// Places in the start and closing steps that other parts fill at start.
struct Slots {
    std::function<void()> channel_close; // closes every open channel
    std::function<void()> tone_start;    // reserves the note queue, silences
    std::function<void()> tone_close;    // drops queued notes, silences
};

// How a front end shows the ends of the program. The lifecycle decides when
// each step comes; the front end decides what it looks like: the dialogue
// shows its reports on the screen and waits for a key, the command line
// writes one line to standard error and waits for nothing.
class LifecycleFront {
public:
    virtual ~LifecycleFront() = default;
    // Takes the display over at the start, gives it back at the very end.
    virtual void start() = 0;
    virtual void finish() = 0;
    // A run-time error raised during the call at `location`.
    virtual void report_error(int code, Location location) = 0;
    // Ctrl-C or Ctrl-Break while a line was typed.
    virtual void report_break() = 0;
    // After an error or a break, once the channels are closed and the tones
    // stopped: the wait for a key, where the front end has one. False when a
    // signal from outside ended the wait.
    virtual bool wait_after_failure() = 0;
};

// The one-line report of a run-time error as the dialogue shows it: the
// error's text, the module name and the location as SSSS:OOOO.
std::string error_report_line(int code, Location location);

// Exit statuses.
inline constexpr int exit_normal = 0;
inline constexpr int exit_error = 1;
inline constexpr int exit_break = 130;

// The program's lifecycle: start steps, the main routine, the report of a
// run-time error and the closing steps. Returns the exit status; the caller
// ends the process with it. `signals` (none: a run that no signal ends)
// give the status when a signal from outside cut the key wait short.
class Lifecycle {
public:
    Lifecycle(LifecycleFront& front, const SignalWatch* signals)
        : front_(front), signals_(signals) {}

    Slots& slots() { return slots_; }
    // The main loop names the call under way, for the location of a report.
    void note_call(Location location) { location_ = location; }
    // Where the calls are noted, for a note with no function between.
    Location* noted_call() { return &location_; }
    int last_error() const { return last_error_; }

    int run_program(const std::function<void()>& main_routine);

private:
    void report(int code);
    int shut_down(int status);

    LifecycleFront& front_;
    const SignalWatch* signals_;
    Slots slots_;
    Location location_;
    int last_error_ = 0;
};

} // namespace foliator
