#include "platform/printing/operator_console.h"

#include "platform/process/host_wait.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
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

// Whether reading `fd` could give a line: open for reading, and neither
// /dev/null, a file read to its end, nor a pipe whose writers are gone.
bool readable(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY) return false;
    struct stat info {};
    if (fstat(fd, &info) != 0) return false;
    if (S_ISREG(info.st_mode)) {
        const off_t at = lseek(fd, 0, SEEK_CUR);
        return at < 0 || at < info.st_size;
    }
    if (S_ISCHR(info.st_mode)) {
        struct stat null {};
        return !(stat("/dev/null", &null) == 0 && null.st_rdev == info.st_rdev);
    }
    pollfd look{fd, POLLIN, 0};
    if (poll(&look, 1, 0) < 0) return true;
    return !((look.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && (look.revents & POLLIN) == 0);
}

// The rows of standard error's terminal that `line` takes.
std::size_t rows_taken(const std::string& line) {
    winsize size{};
    const std::size_t columns =
        ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
    std::size_t characters = 0;
    for (unsigned char byte : line) characters += (byte & 0xC0) != 0x80 ? 1 : 0;
    return characters == 0 ? 1 : (characters + columns - 1) / columns;
}

} // namespace

HostOperatorConsole::HostOperatorConsole(SignalWatch* signals)
    : signals_(signals), terminal_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    status_on_terminal_ = isatty(STDERR_FILENO) != 0;
}

HostOperatorConsole::~HostOperatorConsole() {
    end_status();
    if (terminal_ >= 0) close(terminal_);
}

void HostOperatorConsole::stop_echo() {
    if (echo_stopped_ || terminal_ < 0) return;
    if (!saved_modes_) saved_modes_ = std::make_unique<termios>();
    if (tcgetattr(terminal_, saved_modes_.get()) != 0 || (saved_modes_->c_lflag & ECHO) == 0)
        return;
    termios quiet = *saved_modes_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (tcsetattr(terminal_, TCSANOW, &quiet) == 0) echo_stopped_ = true;
}

void HostOperatorConsole::restore_echo() {
    if (!echo_stopped_) return;
    tcsetattr(terminal_, TCSANOW, saved_modes_.get());
    echo_stopped_ = false;
}

void HostOperatorConsole::end_status() {
    restore_echo();
    if (status_shown_ && status_on_terminal_) write_all(STDERR_FILENO, "\n");
    status_shown_ = false;
    status_rows_ = 0;
    last_status_.clear();
    last_kind_.clear();
}

void HostOperatorConsole::tell(const std::string& text) {
    end_status();
    write_all(terminal_ >= 0 ? terminal_ : STDERR_FILENO, text);
}

void HostOperatorConsole::note(const std::string& line) {
    end_status();
    write_all(STDERR_FILENO, line + "\n");
}

void HostOperatorConsole::status(const std::string& line, const std::string& kind) {
    stop_echo();
    if (status_on_terminal_) {
        if (line == last_status_) return;
        // Back to the start of the rows the last one took, the new words, the
        // old ones' rest erased.
        std::string out = "\r";
        if (status_rows_ > 1) out += "\033[" + std::to_string(status_rows_ - 1) + "A";
        write_all(STDERR_FILENO, out + line + "\033[J");
        status_rows_ = rows_taken(line);
        status_shown_ = true;
    } else if (kind != last_kind_ || !status_shown_) {
        // A log gets each kind of wait once, on a line of its own.
        write_all(STDERR_FILENO, line + "\n");
        status_shown_ = true;
    }
    last_status_ = line;
    last_kind_ = kind;
}

bool HostOperatorConsole::can_answer(bool input_is_document) {
    if (terminal_ >= 0) return true;
    return !input_is_document && readable(STDIN_FILENO);
}

void HostOperatorConsole::discard_typed() {
    if (terminal_ >= 0) tcflush(terminal_, TCIFLUSH);
}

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
