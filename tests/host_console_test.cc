/*
 * Runs the console in a forked child and judges it from the parent. In the first test the parent
 * holds the other end of a pseudo-terminal, feeds what the child prints to an emulated terminal,
 * types keys, and then checks the screen and the exit status. In the second the child has no
 * terminal and reports by exit status alone. The children leave through _exit, so they never
 * return into the test runner.
 */
#include "platform/process/host_signals.h"
#include "platform/terminal/host_console.h"
#include "support/emulated_terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace foliator {
namespace {

using namespace std::chrono_literals;

// The unsigned char keeps a byte such as 0xDB at 219 instead of a negative number.
void put(ScreenFrame& frame, int row, int column, std::string_view text) {
    for (unsigned char c : text) frame.at(row, column++).glyph = c;
}

// The console as the program gets it, run in a child on a pseudo-terminal.
[[noreturn]] void run_console() {
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // Curses reads this as the milliseconds to wait after an escape byte before taking it as a key
    // of its own.
    setenv("ESCDELAY", "10", 1);
    HostSignals signals;
    auto console = HostConsole::open(signals);
    if (!console->streams().input_is_console() || !console->streams().output_is_console())
        _exit(10);
    ScreenFrame frame;
    put(frame, 1, 1, "READY \x01\xdb");
    frame.cursor_shown = true;
    frame.cursor_row = 2;
    frame.cursor_column = 5;
    console->view().start();
    console->view().flush(frame);
    // Sent while the console holds the screen. If it leaked at the cursor, its N would land in row
    // 2, column 5, the last of the five cells the parent expects blank.
    if (write(STDERR_FILENO, "NOISE", 5) != 5) _exit(11);
    auto first = console->keys().next_key();
    auto second = console->keys().next_key();
    // The parent's Ctrl+Left sequence must come back as one extended key, and the lone escape
    // after it as character 27.
    bool right = first == Key::extended(115) && second == Key::character(27);
    auto shown = [](std::optional<Key> key) {
        if (!key) return std::string("none");
        return (key->kind == Key::Kind::extended ? "ext " : "ch ") + std::to_string(key->code);
    };
    put(frame, 3, 1, right ? "KEYS OK" : "KEYS BAD " + shown(first) + ", " + shown(second));
    frame.cursor_row = 4;
    frame.cursor_column = 1;
    console->view().finish(frame);
    // _exit runs no destructors, so the console must be ended by hand before the E, which should
    // then reach the terminal at row 4, column 1, where the last frame left the cursor.
    console.reset();
    if (write(STDERR_FILENO, "E", 1) != 1) _exit(12);
    _exit(0);
}

std::u32string row_text(const testing::EmulatedTerminal& terminal, int row, int length) {
    std::u32string text;
    for (int column = 1; column <= length; ++column) text += terminal.glyph(row, column);
    return text;
}

TEST(HostConsole, TakesTheTerminalOverAndGivesItBack) {
    int master = -1;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_t child = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(child, 0);
    if (child == 0) run_console();

    testing::EmulatedTerminal terminal(25, 80);
    // True once done() holds; false when the child's end closes or five seconds pass. The 100 ms
    // poll lets the deadline be checked even when nothing arrives.
    auto read_until = [&](auto done) {
        auto give_up = std::chrono::steady_clock::now() + 5s;
        char buffer[4096];
        while (!done() && std::chrono::steady_clock::now() < give_up) {
            pollfd ready{master, POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) return false; // the child has gone
            terminal.feed(std::string_view(buffer, n));
        }
        return done();
    };
    // The whole first picture, which may come in several reads.
    ASSERT_TRUE(read_until([&] {
        return row_text(terminal, 1, 8) == U"READY \u263A\u2588" && terminal.cursor_visible &&
               terminal.cursor() == std::make_pair(2, 5);
    }));
    // Read while the child still waits for its keys, since the modes are due to change back when
    // it finishes.
    termios modes{};
    tcgetattr(master, &modes);
    EXPECT_FALSE(modes.c_lflag & (ICANON | ECHO | ISIG));

    std::string keys = "\x1b[1;5D\x1b";
    ASSERT_EQ(write(master, keys.data(), keys.size()), ssize_t(keys.size()));
    // A condition that is never met drains the output until the child is gone, so the last picture
    // is in the emulator before the checks.
    read_until([] { return false; });
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // 10 means a stream was not a console; 11 and 12 mean a failed write to standard error.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    close(master);

    EXPECT_EQ(row_text(terminal, 3, 7), U"KEYS OK") << [&] {
        std::string row;
        for (char32_t c : row_text(terminal, 3, 30)) row += c < 128 ? char(c) : '?';
        return row;
    }();
    // The standard error stream came back to the terminal at the end only.
    EXPECT_EQ(row_text(terminal, 2, 5), U"     ");
    EXPECT_EQ(terminal.glyph(4, 1), U'E');
    EXPECT_TRUE(terminal.cursor_visible);
}

TEST(HostConsole, WithoutATerminalTheGridStaysInMemory) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setsid(); // no controlling terminal
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        HostSignals signals;
        auto console = HostConsole::open(signals);
        ScreenFrame frame;
        console->view().start();
        console->view().flush(frame);
        console->view().finish(frame);
        // With no terminal, next_key() has to return empty instead of waiting, and /dev/null gives
        // end of input at once.
        bool quiet = !console->keys().key_waiting() && !console->keys().next_key() &&
                     !console->streams().input_is_console() &&
                     !console->streams().output_is_console() &&
                     console->streams().read_input_byte() == StdStreams::end_of_input;
        _exit(quiet ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
} // namespace foliator
