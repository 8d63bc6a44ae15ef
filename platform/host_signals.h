#pragma once

namespace foliator {

// SIGTERM, SIGHUP, SIGINT and SIGQUIT sent from outside ask the program to end
// through its closing steps. The handlers only record the signal; the program
// looks at it wherever it waits or works for long (key waits, tone waits, the
// split), and ends there.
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
