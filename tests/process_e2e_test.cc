// The whole program as a process among others: its arguments, standard
// descriptors closed by whoever started it, and a sound server that takes the
// connection but never answers.
#include "support/alsa_home.h"
#include "support/program_session.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace foliator {
namespace {

using namespace testing;

// The program alone, its standard error into `err.txt` of `dir`.
PtyOptions bare_program(const TempDir& dir, std::vector<std::string> args) {
    PtyOptions options = program_in(dir);
    options.args = std::move(args);
    options.stderr_file = (dir / "err.txt").string();
    return options;
}

TEST(Process, HelpAndVersionTellWhenTheirTextIsLost) {
    struct Case {
        const char* argument;
        bool full; // standard output on /dev/full
        int status;
        const char* out_begins;
        const char* err;
    } cases[] = {
        {"--help", false, 0, "Usage: foliator [--help | --version]\n", ""},
        {"--version", false, 0,
         "foliator 1.0\nCopyright (C) 2027 the FOLIATOR developers.\n"
         "License: MIT",
         ""},
        {"--help", true, 1, "", "foliator: write error: No space left on device\n"},
        {"--version", true, 1, "", "foliator: write error: No space left on device\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.argument) + (c.full ? " > /dev/full" : ""));
        TempDir dir;
        PtyOptions options = bare_program(dir, {c.argument});
        options.stdout_file = c.full ? "/dev/full" : (dir / "out.txt").string();
        PtyProgram program(options);
        EXPECT_EQ(program.wait_exit(end_wait), c.status);
        if (!c.full) {
            EXPECT_TRUE(dir.read_file("out.txt").starts_with(c.out_begins));
        }
        EXPECT_EQ(dir.read_file("err.txt"), c.err);
    }
}

// Batch use whose log cannot be written (a full disk, a reader that has gone)
// goes on to its end and then says so on standard error in one line, with
// status 1, or the status of an error that ended it anyway.
TEST(Process, ALostLogIsToldAtTheEndWithStatusOne) {
    const std::string foliator = FOLIATOR_BINARY;
    struct Case {
        const char* what;
        std::string script; // its standard error goes into err.txt
        int status;
        const char* err;
        const char* odd; // what the pass left in o.txt
    } cases[] = {
        {"a full disk", "printf 'in.txt\\no.txt\\ne.txt\\nn' | " + foliator + " > /dev/full", 1,
         "foliator: standard output: No space left on device\n", "p1\f"},
        {"a reader that has gone",
         "printf 'in.txt\\no.txt\\ne.txt\\nn' | { " + foliator +
             "; echo $? > status; } | head -c 10 > /dev/null; exit $(cat status)",
         1, "foliator: standard output: Broken pipe\n", "p1\f"},
        {"an error report besides",
         "printf 'none.txt\\no.txt\\ne.txt\\nn' | " + foliator + " > /dev/full", 1,
         "foliator: standard output: No space left on device\n", nullptr},
        {"a log that fits", "printf 'in.txt\\no.txt\\ne.txt\\nn' | " + foliator + " > log.txt", 0,
         "", "p1\f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write_file("in.txt", "p1\fp2");
        PtyOptions options = bare_program(dir, {"-c", c.script});
        options.path = "/bin/sh";
        PtyProgram program(options);
        EXPECT_EQ(program.wait_exit(pass_wait), c.status);
        EXPECT_EQ(dir.read_file("err.txt"), c.err);
        EXPECT_EQ(std::filesystem::exists(dir / "o.txt"), c.odd != nullptr);
        if (c.odd) {
            EXPECT_EQ(dir.read_file("o.txt"), c.odd);
        }
    }
}

TEST(Process, AnArgumentNotUnderstoodGetsTheUsualTwoLines) {
    struct Case {
        std::vector<std::string> args;
        const char* first_line;
    } cases[] = {
        {{"--x"}, "foliator: unrecognized option '--x'\n"},
        {{"-h"}, "foliator: unrecognized option '-h'\n"},
        {{"report.txt"}, "foliator: missing output file operands after 'report.txt'\n"},
        {{"--x", "--help"}, "foliator: unrecognized option '--x'\n"},
        {{"a", "b", "c", "now"}, "foliator: extra operand 'now'\n"},
        {{"a", "b", "c", "$'\e]0;T\a"}, "foliator: extra operand $'$\\'\\E]0;T\\a'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        TempDir dir;
        PtyOptions options = bare_program(dir, c.args);
        options.stdout_file = (dir / "out.txt").string();
        PtyProgram program(options);
        EXPECT_EQ(program.wait_exit(end_wait), 2);
        EXPECT_EQ(dir.read_file("err.txt"),
                  std::string(c.first_line) + "Try 'foliator --help' for more information.\n");
        EXPECT_EQ(dir.read_file("out.txt"), "");
    }
}

// `nohup foliator < answers > log &`, and a shell's background job that
// ignores SIGINT and SIGQUIT: the signal sent halfway through the split
// passes the program by, and the split completes.
TEST(Process, ASignalIgnoredAtTheStartStaysIgnored) {
    struct Case {
        int sig;
        std::vector<std::string> start; // in front of the program's path
    } cases[] = {
        {SIGHUP, {"/usr/bin/nohup"}},
        {SIGINT, {"/bin/sh", "-c", "trap '' INT; exec \"$0\""}},
        {SIGQUIT, {"/bin/sh", "-c", "trap '' QUIT; exec \"$0\""}},
    };
    // A program that ended early closes the feed's far end: a failed write, not a dead test.
    const auto previous_pipe_action = std::signal(SIGPIPE, SIG_IGN);
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.sig));
        TempDir dir;
        dir.write_file("answers", "feed\nodd.txt\neven.txt\nn\n");
        ASSERT_EQ(mkfifo((dir / "feed").c_str(), 0600), 0);
        PtyOptions options = bare_program(dir, {c.start.begin() + 1, c.start.end()});
        options.args.push_back(options.path);
        options.path = c.start.front();
        options.stdin_file = (dir / "answers").string();
        options.stdout_file = (dir / "log.txt").string();
        PtyProgram program(options);
        const int feed = open_feed(program, dir / "feed");
        ASSERT_GE(feed, 0);
        std::string body;
        for (char page : {'a', 'b', 'c', 'd', 'e'}) body += std::string(3000, page) + '\f';
        const std::size_t half = body.size() / 2;
        feed_bytes(program, feed, std::string_view(body).substr(0, half));
        ASSERT_EQ(kill(program.pid(), c.sig), 0);
        program.settle(100ms);
        feed_bytes(program, feed, std::string_view(body).substr(half));
        close(feed);
        EXPECT_EQ(program.wait_exit(pass_wait), 0) << dir.read_file("log.txt");
        const Pages expected = deal_pages(body);
        EXPECT_EQ(dir.read_file("odd.txt"), expected.odd);
        EXPECT_EQ(dir.read_file("even.txt"), expected.even);
    }
    std::signal(SIGPIPE, previous_pipe_action);
}

// `foliator < answers > log &` from a shell with job control: a job in the
// background that reads no keys runs to its end, rather than stop on the
// terminal that the foreground owns (and be killed when the shell exits),
// and it draws nothing there.
TEST(Process, ABatchJobInTheBackgroundRunsToItsEnd) {
    TempDir dir;
    dir.write_file("in.txt", "p1\fp2\fp3");
    dir.write_file("answers", "in.txt\nodd.txt\neven.txt\nn\n");
    PtyOptions options = bare_program(dir, {"-c", "set -m; \"$0\" < answers > log.txt & wait $!"});
    options.args.push_back(options.path);
    options.path = "/bin/sh";
    PtyProgram program(options);
    EXPECT_EQ(program.wait_exit(pass_wait), 0) << program.screen_dump();
    EXPECT_EQ(dir.read_file("odd.txt"), "p1\fp3");
    EXPECT_EQ(dir.read_file("even.txt"), "p2\f");
    EXPECT_NE(dir.read_file("log.txt").find("Process another file? (Y/N) "), std::string::npos);
    program.settle();
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(program.row_trimmed(row), "") << row;
}

TEST(Process, ClosedStandardDescriptorsReadAsEmptyAndWriteNowhere) {
    // The program's own descriptors (its signal pipe among them) must not
    // take the places of the closed ones: a closed standard input is an
    // input at its end, so the first prompt ends the program with a report.
    struct Case {
        const char* what;
        std::vector<int> closed;
        bool log; // standard output into a file
    } cases[] = {
        {"standard input", {0}, true},
        {"standard input, output on the terminal", {0}, false},
        {"all three", {0, 1, 2}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        PtyOptions options = program_in(dir);
        options.closed = c.closed;
        if (c.log) options.stdout_file = (dir / "log.txt").string();
        PtyProgram program(options);
        EXPECT_EQ(program.wait_exit(end_wait), 1) << program.screen_dump();
        const std::string report = "Input past end of file in module FOLIATOR at address ";
        if (c.log) {
            const std::string log = dir.read_file("log.txt");
            EXPECT_NE(log.find("Input filename: (enter QUIT to exit)? \r\n" + report),
                      std::string::npos)
                << log;
        } else if (c.closed.size() == 1) {
            EXPECT_TRUE(program.row_trimmed(21).starts_with(report)) << program.screen_dump();
        }
        expect_console_restored(program);
    }
}

// Whether a thread of process `pid` waits inside an open: the sound
// device's, whose capture is a FIFO nobody reads, as a sound server that
// takes the connection and never answers holds the open up.
bool waits_in_open(int pid) {
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream syscall(task.path() / "syscall");
        long number = -1;
        if (syscall >> number && number == SYS_openat) return true;
    }
    return false;
}

// A whole pass from redirected answers, with the sound device's open held up.
PtyOptions pass_with_silent_sound(const TempDir& dir, const AlsaHome& home) {
    dir.write_file("in.txt", "one\ftwo");
    dir.write_file("answers.txt", "in.txt\nodd.txt\neven.txt\nn");
    PtyOptions options = program_in(dir);
    options.extra_env = {home.variable()};
    options.stdin_file = (dir / "answers.txt").string();
    options.stdout_file = (dir / "log.txt").string();
    return options;
}

TEST(Process, ASoundServerThatNeverAnswersCostsHalfASecondAtMost) {
    TempDir dir;
    TempDir sound;
    ASSERT_EQ(mkfifo((sound / "unread").c_str(), 0600), 0);
    AlsaHome home(sound / "unread");
    PtyProgram program(pass_with_silent_sound(dir, home));
    // The pass takes about 1.7 s with sound; the open may cost half a second.
    EXPECT_EQ(program.wait_exit(3s), 0);
    const std::string log = dir.read_file("log.txt");
    EXPECT_NE(log.find("Process another file? (Y/N) "), std::string::npos) << log;
    EXPECT_EQ(dir.read_file("odd.txt"), "one\f");
    EXPECT_EQ(dir.read_file("even.txt"), "two");
}

TEST(Process, ASignalEndsTheProgramWhileTheSoundServerKeepsSilent) {
    TempDir dir;
    TempDir sound;
    ASSERT_EQ(mkfifo((sound / "unread").c_str(), 0600), 0);
    AlsaHome home(sound / "unread");
    PtyProgram program(pass_with_silent_sound(dir, home));
    const auto deadline = std::chrono::steady_clock::now() + default_wait;
    while (!waits_in_open(program.pid()) && program.running() &&
           std::chrono::steady_clock::now() < deadline)
        program.settle(5ms);
    ASSERT_TRUE(waits_in_open(program.pid()));
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(500ms), 128 + SIGTERM);
    EXPECT_EQ(dir.read_file("odd.txt"), "one\f");
    EXPECT_EQ(dir.read_file("even.txt"), "two");
}

} // namespace
} // namespace foliator
