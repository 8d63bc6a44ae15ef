/*
 * Runs short shell scripts on a pseudo-terminal and checks what the harness reports of them:
 * screen text, cursor, modes, exit status. The interactive tests first wait for text the script
 * prints once it is set up, and only then send keys, a new size or a signal. Screen, sizes and
 * terminal settings are also checked after the script has ended, so the harness must keep them
 * past the exit.
 */
#include "support/pty_harness.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>

namespace foliator {
namespace {

using testing::PtyOptions;
using testing::PtyProgram;
using namespace std::chrono_literals;

// The script is one argument of -c. Its doubled backslashes reach the shell single, and the
// script's own printf turns the octal escapes into bytes.
PtyOptions shell(const std::string& script) {
    PtyOptions options;
    options.path = "/bin/sh";
    options.args = {"-c", script};
    return options;
}

TEST(PtyHarness, ShowsTextWhereTheProgramPutsItAndGivesItsExitStatus) {
    PtyProgram p(shell("printf '\\033[2J\\033[3;5Hhello\\033[10;1H\\303\\251\\342\\224\\274x'; "
                       "printf '\\033[12;70H'; exit 3"));
    EXPECT_EQ(p.wait_exit(), 3);
    // Column 5 leaves four blanks: 4 + 5 + 71 = 80 cells.
    EXPECT_EQ(p.row(3), "    hello" + std::string(71, ' '));
    EXPECT_EQ(p.row_trimmed(10), "é┼x");
    // The two UTF-8 sequences, of two and three bytes, become one CP437 byte each, so the row is
    // exactly 80 bytes long.
    EXPECT_EQ(p.row_cp437(10).substr(0, 3), "\x82\xC5x");
    EXPECT_EQ(p.row_cp437(10).size(), 80u);
    EXPECT_EQ(p.row_trimmed(1), "");
    EXPECT_EQ(p.cursor(), (testing::CursorPosition{12, 70}));
    EXPECT_EQ(p.columns(), 80);
    EXPECT_EQ(p.rows(), 25);
}

TEST(PtyHarness, ReportsDeathBySignalAs128PlusItsNumber) {
    PtyProgram p(shell("kill -KILL $$"));
    EXPECT_EQ(p.wait_exit(), 128 + SIGKILL);
}

TEST(PtyHarness, TypedBytesReachTheProgram) {
    // The terminal's echo of the typed line takes row 1, so the answer lands on row 2.
    PtyProgram p(shell("read line; printf 'got[%s]' \"$line\""));
    p.send("xyz");
    p.send(testing::keys::enter);
    EXPECT_TRUE(p.wait_for_text(2, "got[xyz]"));
    EXPECT_EQ(p.wait_exit(), 0);
}

// The terminal encodes a pressed key as its current mode asks: cursor keys
// differ between normal and application mode.
TEST(PtyHarness, PressedKeysFollowTheTerminalsCursorKeyMode) {
    struct Case {
        const char* mode;
        testing::TermKey key;
        int modifiers;
        const char* bytes;
    } cases[] = {
        {"\\033[?1l", testing::TermKey::left, testing::mod_none, "1b 5b 44"},
        {"\\033[?1h", testing::TermKey::left, testing::mod_none, "1b 4f 44"},
        {"\\033[?1h", testing::TermKey::left, testing::mod_ctrl, "1b 5b 31 3b 35 44"},
        {"", testing::TermKey::f1, testing::mod_none, "1b 4f 50"},
        {"", testing::TermKey::f10, testing::mod_none, "1b 5b 32 31 7e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // "1b 5b 44" has 8 characters, so (8 + 1) / 3 = 3 bytes. With a count too high, dd would
        // wait for more input.
        int count = static_cast<int>(std::string(c.bytes).size() + 1) / 3;
        // Raw mode delivers the bytes without a line end, and no echo puts them on the screen. The
        // mode's sequence precedes "ready", so it is in force once that text shows.
        PtyProgram p(shell(std::string("stty raw -echo; printf '") + c.mode +
                           "ready'; dd bs=1 count=" + std::to_string(count) +
                           " 2>/dev/null | od -An -tx1"));
        ASSERT_TRUE(p.wait_for_text(1, "ready"));
        p.press(c.key, c.modifiers);
        ASSERT_EQ(p.wait_exit(), 0);
        EXPECT_NE(p.row(1).find(c.bytes), std::string::npos) << p.screen_dump();
    }
}

TEST(PtyHarness, ResizeChangesTheTerminalAndTellsTheProgram) {
    // The shell runs a trap only after its foreground command ends, hence the short sleeps. stty
    // prints rows before columns, the reverse of resize's arguments.
    PtyProgram p(shell("trap 'stty size; exit 0' WINCH; echo ready; "
                       "while :; do sleep 0.02; done"));
    ASSERT_TRUE(p.wait_for_text(1, "ready"));
    p.resize(100, 30);
    EXPECT_TRUE(p.wait_for_text(2, "30 100"));
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(p.columns(), 100);
    EXPECT_EQ(p.rows(), 30);
    EXPECT_EQ(p.row(1).size(), 100u);
}

TEST(PtyHarness, SignalReachesTheProgram) {
    PtyProgram p(shell("trap 'echo got TERM; exit 7' TERM; echo ready; "
                       "while :; do sleep 0.02; done"));
    ASSERT_TRUE(p.wait_for_text(1, "ready"));
    p.signal(SIGTERM);
    EXPECT_TRUE(p.wait_for_text(2, "got TERM"));
    // Status 7 shows that the trap ran; death by the signal would give 128 + 15 = 143.
    EXPECT_EQ(p.wait_exit(), 7);
}

TEST(PtyHarness, TerminalSettingsAreReadableAfterTheProgramEnded) {
    PtyProgram p(shell("stty -echo -icanon"));
    ASSERT_EQ(p.wait_exit(), 0);
    EXPECT_TRUE(p.initial_terminal_state().c_lflag & ECHO);
    EXPECT_TRUE(p.initial_terminal_state().c_lflag & ICANON);
    EXPECT_FALSE(p.terminal_state().c_lflag & ECHO);
    EXPECT_FALSE(p.terminal_state().c_lflag & ICANON);
}

TEST(PtyHarness, TracksCursorVisibilityShapeBellAndAlternateScreen) {
    // Each read holds the script in one state until the test has looked at it. The echo moves
    // typed input off the row that holds "main".
    PtyProgram p(shell("printf 'main\\033[?25l\\033[4 q\\a\\a'; echo; read x; "
                       "printf '\\033[?1049h\\033[Halt'; read x; printf '\\033[?1049l\\033[?25h'"));
    ASSERT_TRUE(p.wait_for_text(1, "main"));
    // The bells follow the text and may arrive after it. Once both are counted, the cursor
    // sequences before them have been handled too.
    EXPECT_TRUE(p.wait_for([](const PtyProgram& t) { return t.bells() == 2; }));
    EXPECT_FALSE(p.cursor_visible());
    EXPECT_EQ(p.cursor_shape(), PtyProgram::CursorShape::underline);
    EXPECT_FALSE(p.alternate_screen());

    p.send("\r");
    ASSERT_TRUE(p.wait_for_text(1, "alt"));
    EXPECT_TRUE(p.alternate_screen());

    p.send("\r");
    ASSERT_EQ(p.wait_exit(), 0);
    EXPECT_FALSE(p.alternate_screen());
    EXPECT_TRUE(p.cursor_visible());
    EXPECT_EQ(p.row_trimmed(1), "main");
}

TEST(PtyHarness, FailedWaitShowsTheScreenAndDoesNotOutwaitAnEndedProgram) {
    PtyProgram p(shell("printf 'one\\033[5;3Htwo'"));
    auto start = std::chrono::steady_clock::now();
    auto result = p.wait_for_text(1, "three", 5s);
    EXPECT_FALSE(result);
    // Well under the 5 seconds allowed: the wait must give up when the program ends.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    std::string message = result.message();
    EXPECT_NE(message.find(" 1|one\n"), std::string::npos) << message;
    EXPECT_NE(message.find(" 5|  two\n"), std::string::npos) << message;
    EXPECT_NE(message.find("ended with status 0"), std::string::npos) << message;
}

TEST(PtyHarness, WaitsTimeOutAndAHangingProgramIsKilled) {
    int pid = 0;
    {
        // With exec, the pid is that of sleep itself, not of a shell waiting for it.
        PtyProgram p(shell("exec sleep 30"));
        pid = p.pid();
        EXPECT_FALSE(p.wait_for_text(1, "never", 100ms));
        EXPECT_EQ(p.wait_exit(100ms), std::nullopt);
        EXPECT_TRUE(p.running());
    }
    // Signal 0 only probes. It would still succeed on a zombie, so failure shows the process was
    // reaped as well as killed when p went out of scope.
    EXPECT_NE(kill(pid, 0), 0); // reaped, gone
}

TEST(PtyHarness, StartsInTheGivenDirectoryWithEnvironmentAndRedirections) {
    testing::TempDir dir;
    dir.write_file("in.txt", "from file\n");
    PtyOptions options =
        shell("cat; pwd; printf '%s %s %s' \"$TERM\" \"$LC_ALL\" \"$EXTRA\" > /dev/tty");
    // Standard input and output are files here, so the script writes to /dev/tty to reach the
    // screen.
    options.working_directory = dir.path().string();
    options.stdin_file = (dir / "in.txt").string();
    options.stdout_file = (dir / "out.txt").string();
    options.extra_env = {"EXTRA=yes", "LC_ALL=C.UTF-8"};
    PtyProgram p(options);
    ASSERT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(dir.read_file("out.txt"), "from file\n" + dir.path().string() + "\n");
    EXPECT_EQ(p.row_trimmed(1), "xterm-256color C.UTF-8 yes");
}

} // namespace
} // namespace foliator
