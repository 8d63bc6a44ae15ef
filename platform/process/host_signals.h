#pragma once

namespace foliator {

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

} // namespace foliator
