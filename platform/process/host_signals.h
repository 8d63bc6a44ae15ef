#pragma once

#include <string>

#include <termios.h>

namespace foliator {

// The signals of the process, in one place because one set of handlers
// serves them all: those that end the program and those that concern the
// terminal.

// Every signal from outside whose default action ends the process (SIGTERM,
// SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGXCPU, the real-time signals and the
// like) asks the program to end through its closing steps. The handlers only
// record the signal; the program looks at it wherever it waits or works for
// long (key waits, tone waits, the split), and ends there. SIGPIPE and
// SIGXFSZ are ignored from then on, so that such writes fail instead.
void install_ending_signal_handlers();
void restore_signal_handlers();
// The signal that asked the program to end, or 0.
int pending_ending_signal();
// A descriptor that becomes readable once such a signal has arrived, for
// waits that block in poll().
int ending_signal_fd();
// For tests: forget a recorded signal.
void clear_pending_signal();

// The signals that concern the terminal while the screen is up. A stop from
// outside (SIGTSTP) gives the terminal back in its `normal` mode after
// sending it `on_stop`, and then really stops; continuing (SIGCONT) puts the
// `raw` mode back and asks for a redraw; a resize (SIGWINCH) asks for one.
// A crash of the program (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS)
// sends `on_stop` and puts the `normal` mode back before it takes its course.
void take_terminal_signals(int fd, const termios& normal, const termios& raw,
                           const std::string& on_stop);
void release_terminal_signals();

// Whether a redraw was asked for since the last call.
bool take_redraw_request();
// Readable after such a request, for waits that block in poll().
int terminal_event_fd();
void drain_terminal_events();

// The terminal went away (read error, end of file): the program ends as it
// does on SIGHUP.
void record_hang_up();

} // namespace foliator
