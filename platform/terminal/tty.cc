/*
 * Switches a terminal between the modes it was found in and the ones the program needs, and sends
 * output to it. Taking over saves the current modes, sets raw or merely quiet ones, collects input
 * already waiting, and points standard error at /dev/null if it shares the terminal. Giving back
 * undoes this from the saved state. The taken flag makes a repeated call of either do nothing.
 */
#include "platform/terminal/tty.h"

#include "platform/process/host_signals.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace foliator {

namespace {

// Keys typed while nothing reads them must not write over the grid.
termios quiet_mode(termios mode) {
    mode.c_lflag &= ~(ECHO | ECHONL);
    return mode;
}

termios raw_mode(termios mode) {
    // With ICRNL off Enter arrives as 13, and with IXON off Ctrl-S and Ctrl-Q arrive as bytes. The
    // output flags are not touched. VMIN 1 with VTIME 0 makes a blocking read wait for at least
    // one byte.
    mode.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    mode.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag &= ~(CSIZE | PARENB);
    mode.c_cflag |= CS8;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

// Compares the device numbers, not the descriptors, so two separate opens of one terminal device
// match. If either fstat fails the answer is false.
bool same_terminal(int a, int b) {
    struct stat first {
    }, second{};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && S_ISCHR(first.st_mode) &&
           first.st_rdev == second.st_rdev;
}

} // namespace

Tty::Tty(int output_fd, bool owns_output, int input_fd, bool owns_input, SignalWatch* signals)
    : output_fd_(output_fd), owns_output_(owns_output), input_fd_(input_fd),
      owns_input_(owns_input), signals_(signals) {
    have_modes_ = tcgetattr(output_fd_, &found_) == 0;
}

// The modes go back first, since that needs output_fd_ still open. A descriptor used for both
// directions is closed once at most.
Tty::~Tty() {
    if (taken_) give_back();
    if (owns_input_ && input_fd_ >= 0 && input_fd_ != output_fd_) close(input_fd_);
    if (owns_output_ && output_fd_ >= 0) close(output_fd_);
}

int Tty::erase_character() const {
    if (!have_modes_ || found_.c_cc[VERASE] == _POSIX_VDISABLE) return -1;
    return found_.c_cc[VERASE];
}

void Tty::write(std::string_view bytes) {
    while (!bytes.empty() && !broken_) {
        ssize_t written = ::write(output_fd_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EAGAIN) {
            // A full non-blocking terminal is waited for in steps of 100 ms, then the write is
            // tried again with the bytes that remain.
            pollfd ready{output_fd_, POLLOUT, 0};
            poll(&ready, 1, 100);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            // The terminal is gone; reading it tells the program so.
            broken_ = true;
        }
    }
}

TerminalSize Tty::size() {
    winsize size{};
    // A terminal may report 0 rows or columns; the default TerminalSize then stands in.
    if (ioctl(output_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
        return {size.ws_row, size.ws_col};
    return {};
}

void Tty::take_over(const std::string& on_stop) {
    if (taken_) return;
    taken_ = true;
    // Given back exactly as they are now.
    if (have_modes_) have_modes_ = tcgetattr(output_fd_, &found_) == 0;
    if (have_modes_) {
        termios taken = input_fd_ >= 0 ? raw_mode(found_) : quiet_mode(found_);
        // Keys typed before the start stay waiting: no flush of the input.
        tcsetattr(output_fd_, TCSADRAIN, &taken);
        // Read only after raw mode is set: in line mode a read would hold back an unfinished line.
        if (input_fd_ >= 0) keep_typed_ahead();
        if (signals_) signals_->take_terminal(output_fd_, found_, taken, on_stop);
    }
    if (isatty(STDERR_FILENO) && same_terminal(STDERR_FILENO, output_fd_)) {
        int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet >= 0) {
            // The copy takes a descriptor from 3 up, clear of the standard streams. If copying
            // fails, standard error stays as it is, as it could not be restored.
            saved_stderr_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
            if (saved_stderr_ >= 0) dup2(quiet, STDERR_FILENO);
            close(quiet);
        }
    }
}

void Tty::give_back() {
    if (!taken_) return;
    taken_ = false;
    if (saved_stderr_ >= 0) {
        dup2(saved_stderr_, STDERR_FILENO);
        close(saved_stderr_);
        saved_stderr_ = -1;
    }
    if (have_modes_) {
        if (signals_) signals_->release_terminal();
        tcsetattr(output_fd_, TCSADRAIN, &found_);
    }
}

void Tty::keep_typed_ahead() {
    // Whatever waits now was typed in the line mode the terminal had.
    int count = 0;
    if (ioctl(input_fd_, FIONREAD, &count) != 0 || count <= 0) return;
    std::string bytes(static_cast<std::size_t>(count), '\0');
    pollfd ready{input_fd_, POLLIN, 0};
    // With VMIN at 1 a read of an empty queue could block, so it is asked again without waiting.
    if (poll(&ready, 1, 0) <= 0) return;
    const ssize_t got = ::read(input_fd_, bytes.data(), bytes.size());
    if (got <= 0) return;
    bytes.resize(static_cast<std::size_t>(got));
    // For example "ls" and Enter waits as 108, 115, 10 and is kept as 108, 115, 13.
    if ((found_.c_iflag & ICRNL) && !(found_.c_iflag & INLCR))
        std::replace(bytes.begin(), bytes.end(), '\n', '\r');
    typed_ahead_ += bytes;
}

std::string Tty::take_typed_ahead() { return std::exchange(typed_ahead_, {}); }

bool Tty::take_redraw_request() { return signals_ && signals_->take_redraw_request(); }

} // namespace foliator
