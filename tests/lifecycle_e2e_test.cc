/*
 * Runs the demo program on a pseudo-terminal and checks what its user is left with: the report,
 * the wait for a key, the exit status and the terminal's settings. Arguments choose how the
 * program ends. Tests that send a key or a signal first wait for a text on the screen, so that the
 * program is known to have got that far. The status tells the endings apart: 0 for a normal end, 1
 * after an error, 130 after a break, and 128 plus the number for a signal.
 */
#include "support/program_session.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <memory>

namespace foliator {
namespace {

using testing::expect_console_restored;
using testing::press_after_pause;
using testing::PtyOptions;
using testing::PtyProgram;
using namespace std::chrono_literals;

// The demo runs the real lifecycle on the real console with a scripted main
// routine: tests/programs/lifecycle_demo.cc.
PtyOptions demo(std::vector<std::string> args) {
    // The first argument names the ending and a second one gives its detail, such as an error
    // number or a kind of crash. Callers may still add redirections or environment to the result
    // before they start the program.
    PtyOptions options;
    options.path = testing::test_program("lifecycle_demo");
    options.args = std::move(args);
    return options;
}

// Tests that expect no wait search the whole output for this text, not one row, so it is found
// wherever it was printed.
constexpr std::string_view key_wait = "Hit any key to return to system";

// The report has an empty line on either side, which puts the key wait on row 5 and leaves the
// cursor at the start of row 6.
TEST(LifecycleEndToEnd, ErrorReportThenKeyWaitThenStatusOne) {
    struct Case {
        const char* number;
        std::string line;
    } cases[] = {
        {"53", "File not found in module FOLIATOR at address 0D2C:01A7"},
        {"100", "Unprintable error in module FOLIATOR at address 0D2C:01A7"},
        {"69", "Communication-buffer overflow in module FOLIATOR at address 0D2C:01A7"},
    };
    // These lengths guard the expected texts in the table; the program's own line is compared with
    // them further down.
    EXPECT_EQ(cases[0].line.size(), 54u);
    EXPECT_EQ(cases[2].line.size(), 69u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        PtyProgram p(demo({"error", c.number}));
        ASSERT_TRUE(p.wait_for_text(5, key_wait));
        EXPECT_EQ(p.row_trimmed(1), "before the error");
        EXPECT_EQ(p.row_trimmed(2), "");
        EXPECT_EQ(p.row_trimmed(3), c.line);
        EXPECT_EQ(p.row_trimmed(4), "");
        EXPECT_EQ(p.row_trimmed(5), key_wait);
        // The prompt alone does not prove a wait, so the program must still be alive before the
        // key is sent.
        EXPECT_TRUE(p.running()) << "ended without waiting for a key";
        press_after_pause(p, "x");
        EXPECT_EQ(p.wait_exit(), 1);
        EXPECT_EQ(p.row_trimmed(3), c.line);
        EXPECT_EQ(p.cursor(), (testing::CursorPosition{6, 1}));
        expect_console_restored(p);
    }
}

// Ctrl-C gives status 1 like the other keys: during this wait it is an ordinary key and not a
// break, which would give 130.
TEST(LifecycleEndToEnd, AnyKeyEndsTheKeyWait) {
    const std::string_view keys[] = {testing::keys::f1, testing::keys::ctrl_c, testing::keys::left,
                                     testing::keys::enter};
    // One program a key, all waiting at once.
    std::vector<std::unique_ptr<PtyProgram>> programs;
    for (std::size_t i = 0; i < std::size(keys); ++i)
        programs.push_back(std::make_unique<PtyProgram>(demo({"error", "53"})));
    for (auto& p : programs) ASSERT_TRUE(p->wait_for_text(5, key_wait));
    // Keys typed ahead are thrown away before the wait, so a key sent too early could be lost and
    // its program would never end. One pause serves all the programs, since they are already
    // running side by side.
    programs.front()->settle(400ms);
    for (std::size_t i = 0; i < std::size(keys); ++i) {
        SCOPED_TRACE(::testing::PrintToString(std::string(keys[i])));
        programs[i]->send(keys[i]);
        EXPECT_EQ(programs[i]->wait_exit(), 1);
    }
}

TEST(LifecycleEndToEnd, KeysTypedBeforeTheReportDoNotEndTheWait) {
    PtyProgram p(demo({"key-error", "53"}));
    ASSERT_TRUE(p.wait_for_text(1, "press a key"));
    p.send("ab"); // a raises the error, b is typed ahead
    ASSERT_TRUE(p.wait_for_text(5, key_wait));
    // Half a second is time for a leftover b to end the wait. Still running after it means that b
    // was dropped, and c then shows that the wait does take a new key.
    p.settle(500ms);
    EXPECT_TRUE(p.running()) << p.screen_dump();
    p.send("c");
    EXPECT_EQ(p.wait_exit(), 1);
}

// Unlike an error report, the break mark is joined to the typed text and the key wait follows on
// the next row without an empty line. Status 130 is 128 plus 2, the number of SIGINT, though here
// Ctrl-C arrives as a typed key.
TEST(LifecycleEndToEnd, BreakAfterTheTypedLine) {
    PtyProgram p(demo({"break"}));
    ASSERT_TRUE(p.wait_for_text(1, "Name? "));
    p.send("abc");
    ASSERT_TRUE(p.wait_for_text(1, "Name? abc"));
    p.send(testing::keys::ctrl_c);
    ASSERT_TRUE(p.wait_for_text(2, key_wait));
    EXPECT_EQ(p.row_trimmed(1), "Name? abc*Break*");
    EXPECT_EQ(p.row_trimmed(2), key_wait);
    EXPECT_TRUE(p.running());
    press_after_pause(p, "y");
    EXPECT_EQ(p.wait_exit(), 130);
    EXPECT_EQ(p.cursor(), (testing::CursorPosition{3, 1}));
    expect_console_restored(p);
}

TEST(LifecycleEndToEnd, NormalEndLeavesTheScreenAsItWas) {
    PtyProgram p(demo({"print"}));
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(p.row_trimmed(1), "first line");
    EXPECT_EQ(p.row_trimmed(2), "second line");
    EXPECT_EQ(p.row_trimmed(3), "third");
    // The shell's prompt goes on the line below, not after "third".
    EXPECT_EQ(p.cursor(), (testing::CursorPosition{4, 1}));
    EXPECT_EQ(p.output().find(key_wait), std::string::npos);
    expect_console_restored(p);
}

// No key is sent, so a program that waited for one would not reach status 0.
TEST(LifecycleEndToEnd, EndWithNothingShownWaitsForNothing) {
    PtyProgram p(demo({"end"}));
    EXPECT_EQ(p.wait_exit(), 0);
    EXPECT_EQ(p.output().find(key_wait), std::string::npos);
    expect_console_restored(p);
}

TEST(LifecycleEndToEnd, TheTerminalIsRawWhileTheProgramRuns) {
    PtyProgram p(demo({"wait"}));
    ASSERT_TRUE(p.wait_for_text(1, "waiting"));
    // The settings are read after the text appears, when the program has already taken over the
    // terminal. With ISIG off the terminal makes no signal of Ctrl-C, which therefore arrives as
    // key code 3.
    termios running = p.terminal_state();
    EXPECT_FALSE(running.c_lflag & (ECHO | ICANON | ISIG));
    // Ctrl-C is a key here, not a signal.
    p.send(testing::keys::ctrl_c);
    EXPECT_TRUE(p.wait_for_text(2, "key 3"));
    EXPECT_TRUE(p.running());
}

// These come from outside the terminal's keyboard, so raw mode does not hold them back. SIGTERM,
// number 15, gives 143. Each signal needs a program of its own because it ends the one it hits.
TEST(LifecycleEndToEnd, SignalsFromOutsideEndThroughTheClosingSteps) {
    const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
    for (int sig : signals) {
        SCOPED_TRACE(sig);
        PtyProgram p(demo({"wait"}));
        ASSERT_TRUE(p.wait_for_text(1, "waiting"));
        p.signal(sig);
        EXPECT_EQ(p.wait_exit(), 128 + sig);
        EXPECT_EQ(p.row_trimmed(1), "waiting");
        expect_console_restored(p);
    }
}

TEST(LifecycleEndToEnd, ACrashPutsTheTerminalBackAndStillCrashes) {
    struct Case {
        const char* kind;
        int sig;
    } cases[] = {
        {"segv", SIGSEGV}, {"abort", SIGABRT}, {"bus", SIGBUS}, {"fpe", SIGFPE}, {"ill", SIGILL},
    };
    // A sanitizer's report of the crash would end the program with a status
    // of its own; here the signal must take its default course.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already in the environment are kept in front, joined by a colon. The ones added here
    // come last, because the later of two settings for the same option wins.
    const std::string asan_options =
        std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
        "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        PtyOptions options = demo({"crash", c.kind});
        options.extra_env = {asan_options, "UBSAN_OPTIONS=handle_segv=0:handle_sigbus=0:"
                                           "handle_sigfpe=0:handle_sigill=0:handle_abort=0"};
        PtyProgram p(options);
        EXPECT_EQ(p.wait_exit(), 128 + c.sig);
        EXPECT_EQ(p.row_trimmed(1), "crashing");
        expect_console_restored(p);
    }
}

// The signal's status, 143, replaces the 1 that the error would have given.
TEST(LifecycleEndToEnd, SignalDuringTheKeyWaitEndsIt) {
    PtyProgram p(demo({"error", "53"}));
    ASSERT_TRUE(p.wait_for_text(5, key_wait));
    p.signal(SIGTERM);
    EXPECT_EQ(p.wait_exit(), 128 + SIGTERM);
    EXPECT_EQ(p.row_trimmed(5), key_wait);
    expect_console_restored(p);
}

// The first line break ends the demo's own line, the second makes the empty line, and the report
// follows. The prompt is looked for on the terminal as well, since it must not turn up there
// instead.
TEST(LifecycleEndToEnd, RedirectedOutputGetsTheReportAndNothingWaits) {
    testing::TempDir dir;
    PtyOptions options = demo({"error", "53"});
    options.stdout_file = (dir / "out.txt").string();
    PtyProgram p(options);
    EXPECT_EQ(p.wait_exit(), 1);
    EXPECT_EQ(dir.read_file("out.txt"),
              "before the error\r\n\r\nFile not found in module FOLIATOR at address 0D2C:01A7\r\n");
    EXPECT_EQ(p.output().find(key_wait), std::string::npos);
    expect_console_restored(p);
}

// Output is still the terminal here, so the report appears on row 3 as usual. Redirected input
// alone is enough to drop the wait.
TEST(LifecycleEndToEnd, RedirectedInputMeansNoKeyWait) {
    testing::TempDir dir;
    dir.write_file("in.txt", "x\n");
    PtyOptions options = demo({"error", "53"});
    options.stdin_file = (dir / "in.txt").string();
    PtyProgram p(options);
    EXPECT_EQ(p.wait_exit(), 1);
    EXPECT_TRUE(p.wait_for_text(3, "File not found in module FOLIATOR at address 0D2C:01A7"));
    EXPECT_EQ(p.output().find(key_wait), std::string::npos);
    expect_console_restored(p);
}

} // namespace
} // namespace foliator
