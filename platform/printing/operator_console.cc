/*
 * Talks with the person at the printer through the controlling terminal, which is opened directly
 * so that prompts and answers still work when the standard streams are redirected. Without a
 * terminal, prompts go to standard error and answers come from standard input.
 */
#include "platform/printing/operator_console.h"

#include "platform/process/host_wait.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace foliator {

namespace {

// Goes on after a partial or interrupted write until all the text is out.
void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return; // a closed stream: nobody left to tell
        done += static_cast<std::size_t>(wrote);
    }
}

} // namespace

// O_NOCTTY keeps the open from making this the process's controlling terminal.
HostOperatorConsole::HostOperatorConsole(SignalWatch* signals)
    : signals_(signals), terminal_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}

HostOperatorConsole::~HostOperatorConsole() {
    if (terminal_ >= 0) close(terminal_);
}

void HostOperatorConsole::tell(const std::string& text) {
    write_all(terminal_ >= 0 ? terminal_ : STDERR_FILENO, text);
}

void HostOperatorConsole::note(const std::string& line) { write_all(STDERR_FILENO, line + "\n"); }

std::optional<std::string> HostOperatorConsole::read_line() {
    const int fd = terminal_ >= 0 ? terminal_ : STDIN_FILENO;
    const HostWait waits(signals_);
    std::string line;
    for (;;) {
        // Waiting before each read lets a signal end the prompt instead of leaving it stuck in
        // read.
        if (waits.wait(fd, POLLIN) != HostWait::Outcome::ready) return std::nullopt;
        char byte = 0;
        // One byte at a time, so that nothing beyond the line end is taken from the input and lost
        // to the next call.
        const ssize_t got = read(fd, &byte, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got < 0) return std::nullopt;
        // A last line without its line end still counts.
        if (got == 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
        if (byte == '\n') {
            // An answer from a file or a pipe is not echoed: end the prompt's line.
            if (terminal_ < 0 && !isatty(fd)) write_all(STDERR_FILENO, "\n");
            return line;
        }
        line += byte;
    }
}

} // namespace foliator
