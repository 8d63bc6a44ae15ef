#pragma once

#include <string>
#include <termios.h>

namespace foliator {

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
