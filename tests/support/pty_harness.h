#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <termios.h>

namespace foliator::testing {

using namespace std::chrono_literals;

inline constexpr std::chrono::milliseconds default_wait = 5s;

// Raw bytes that an xterm sends for common keys while its cursor keys are in
// normal mode. A program that switches the keypad to application mode gets
// other bytes for some of them; PtyProgram::press sends what the emulated
// terminal would send in its current mode.
namespace keys {
inline constexpr std::string_view enter = "\r";
inline constexpr std::string_view ctrl_c = "\x03";
inline constexpr std::string_view escape = "\x1b";
inline constexpr std::string_view backspace = "\x7f";
inline constexpr std::string_view tab = "\t";
inline constexpr std::string_view up = "\x1b[A";
inline constexpr std::string_view down = "\x1b[B";
inline constexpr std::string_view right = "\x1b[C";
inline constexpr std::string_view left = "\x1b[D";
inline constexpr std::string_view home = "\x1b[H";
inline constexpr std::string_view end = "\x1b[F";
inline constexpr std::string_view insert = "\x1b[2~";
inline constexpr std::string_view del = "\x1b[3~";
inline constexpr std::string_view page_up = "\x1b[5~";
inline constexpr std::string_view page_down = "\x1b[6~";
inline constexpr std::string_view ctrl_left = "\x1b[1;5D";
inline constexpr std::string_view ctrl_right = "\x1b[1;5C";
inline constexpr std::string_view f1 = "\x1bOP";
inline constexpr std::string_view f2 = "\x1bOQ";
inline constexpr std::string_view f10 = "\x1b[21~";
} // namespace keys

// Keys that the emulated terminal encodes itself, as the terminal's modes
// (application cursor keys and so on) ask.
enum class TermKey {
    enter,
    tab,
    backspace,
    escape,
    up,
    down,
    left,
    right,
    insert,
    del,
    home,
    end,
    page_up,
    page_down,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
};
enum TermModifier : int { mod_none = 0, mod_shift = 1, mod_alt = 2, mod_ctrl = 4 };

// How to start a program in the pseudo-terminal.
struct PtyOptions {
    std::string path;
    std::vector<std::string> args;      // without argv[0]
    std::vector<std::string> extra_env; // "NAME=value", over the defaults
    std::string working_directory;      // empty: the test's own
    std::string stdin_file;             // empty: the terminal
    std::string stdout_file;            // empty: the terminal (created/truncated)
    std::string stderr_file;            // empty: the terminal
    std::vector<int> closed;            // standard descriptors not open at the start
    int columns = 80;
    int rows = 25;
};

struct CursorPosition {
    int row = 1;
    int column = 1;
    bool operator==(const CursorPosition&) const = default;
};

// A program running in a pseudo-terminal whose output is fed into a terminal
// emulator, so tests read what a user would see. The environment holds only
// PATH, HOME, TERM=xterm-256color and a UTF-8 locale besides extra_env.
// Nothing runs in the background: output is taken in while a test waits, so
// every wait has a timeout. The child is killed when the object goes.
class PtyProgram {
public:
    explicit PtyProgram(PtyOptions options);
    ~PtyProgram();
    PtyProgram(const PtyProgram&) = delete;
    PtyProgram& operator=(const PtyProgram&) = delete;

    void send(std::string_view bytes);
    void press(TermKey key, int modifiers = mod_none);

    // True once the predicate holds on the screen; otherwise a failure that
    // carries a dump of the screen.
    ::testing::AssertionResult wait_for(const std::function<bool(const PtyProgram&)>& predicate,
                                        std::chrono::milliseconds timeout = default_wait);
    // Row `row` contains `text` (UTF-8).
    ::testing::AssertionResult wait_for_text(int row, std::string_view text,
                                             std::chrono::milliseconds timeout = default_wait);
    // The cursor at `position`: the terminal may get it in a later read than
    // the text before it, so a test waits for it as for the text.
    ::testing::AssertionResult wait_for_cursor(CursorPosition position,
                                               std::chrono::milliseconds timeout = default_wait);
    // Takes in whatever output arrives during `duration`.
    void settle(std::chrono::milliseconds duration = 100ms);

    // One screen row, 1-based: every cell as UTF-8 (blank cells as spaces).
    std::string row(int n) const;
    // The same without the trailing spaces.
    std::string row_trimmed(int n) const;
    // The row as code page 437 bytes; a glyph outside the code page gives '?'.
    std::string row_cp437(int n) const;
    CursorPosition cursor() const;
    bool cursor_visible() const;
    // Cursor shape as the terminal was last told (DECSCUSR): block, underline, bar.
    enum class CursorShape { block, underline, bar };
    CursorShape cursor_shape() const;
    bool alternate_screen() const;
    int bells() const;
    // Every byte the program wrote to the terminal so far.
    const std::string& output() const;
    int columns() const;
    int rows() const;
    std::string screen_dump() const;

    // Changes the terminal's size; the kernel sends the program SIGWINCH.
    void resize(int columns, int rows);
    void signal(int sig);
    // Closes the terminal under the program, as a closed terminal window does
    // (the kernel hangs it up), then waits for the program to end: its exit
    // status, or empty on timeout. Nothing can be read or sent afterwards.
    std::optional<int> hang_up(std::chrono::milliseconds timeout = default_wait);

    // The exit status (128 + the number for a signal that killed it), or
    // empty on timeout. Takes in the remaining output.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = default_wait);
    bool running();
    int pid() const;
    // The path of the program's terminal (its /dev/pts entry).
    std::string terminal_name() const;

    // The terminal's settings now (also after the program ended), and as
    // they were before it started.
    termios terminal_state() const;
    const termios& initial_terminal_state() const;

private:
    struct Emulator;
    // Reads what is available within `timeout`; false when nothing came.
    bool pump(std::chrono::milliseconds timeout);
    void reap(bool block);
    void send_terminal_replies();

    std::unique_ptr<Emulator> emulator_;
    int master_ = -1;
    int slave_ = -1;  // kept open so the terminal's settings outlive the child
    int pid_ = -1;    // the program
    int leader_ = -1; // its session's leader, which ends as the program ends
    std::optional<int> status_;
    termios initial_{};
};

#ifdef TEST_PROGRAM_DIR
// The path of one of the small programs that the end-to-end tests run.
inline std::string test_program(const std::string& name) {
    return std::string(TEST_PROGRAM_DIR) + "/" + name;
}
#endif

} // namespace foliator::testing
