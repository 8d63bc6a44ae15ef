// `foliator INPUT ODD EVEN` as a script runs it: the files it leaves, the one
// line of a failure, the exit status, and a terminal it never touches.
#include "support/program_session.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace foliator {
namespace {

using namespace testing;

// The program with the given arguments in `dir`, standard error into
// `err.txt` there; standard output stays the terminal, so anything the program
// printed would show on it.
PtyOptions split_program(const TempDir& dir, std::vector<std::string> args) {
    PtyOptions options = program_in(dir);
    options.args = std::move(args);
    options.stderr_file = (dir / "err.txt").string();
    return options;
}

std::set<std::string> entries(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    return names;
}

// Random pages of random bytes, every byte value possible, sometimes with no
// form feed at the end and sometimes with empty pages.
std::string random_document(std::mt19937& random) {
    std::string text;
    const int pages = static_cast<int>(random() % 12);
    for (int page = 0; page < pages; ++page) {
        const std::size_t length = random() % 4 == 0 ? 0 : random() % 9000;
        for (std::size_t i = 0; i < length; ++i) {
            char byte = static_cast<char>(random() % 256);
            if (byte != '\f') text += byte;
        }
        if (page + 1 < pages || random() % 2 == 0) text += '\f';
    }
    return text;
}

void expect_terminal_untouched(const PtyProgram& program) {
    for (const std::string& row : screen_rows(program))
        EXPECT_EQ(row.find_first_not_of(' '), std::string::npos) << "drawn: " << row;
    EXPECT_EQ(program.cursor(), (CursorPosition{1, 1}));
    const termios now = program.terminal_state();
    const termios& before = program.initial_terminal_state();
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
}

TEST(SplitCommand, OutputsHoldThePagesOfRandomInputsAndNothingIsShown) {
    std::mt19937 random(20);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        const std::string input = random_document(random);
        dir.write_file("Read Me First.txt", input);
        // Earlier content longer than what the split writes is cut away.
        dir.write_file("odd pages", std::string(40000, 'x'));
        PtyProgram program(
            split_program(dir, {"Read Me First.txt", "odd pages", "GNU General Public v3.even"}));
        EXPECT_EQ(program.wait_exit(pass_wait), 0);
        const Pages expected = deal_pages(input);
        EXPECT_EQ(dir.read_file("odd pages"), expected.odd);
        EXPECT_EQ(dir.read_file("GNU General Public v3.even"), expected.even);
        EXPECT_EQ(dir.read_file("err.txt"), "");
        EXPECT_EQ(entries(dir), (std::set<std::string>{"Read Me First.txt", "odd pages",
                                                       "GNU General Public v3.even", "err.txt"}));
        expect_terminal_untouched(program);
    }
}

TEST(SplitCommand, AFailureIsOneLineOnStandardErrorAndStatusOne) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string err;
        std::set<std::string> made; // what the directory holds besides in.txt and err.txt
    } cases[] = {
        {"missing input",
         {"nothere.txt", "odd.txt", "even.txt"},
         "foliator: nothere.txt: File not found\n",
         {}},
        {"input through a link to nothing",
         {"dangling", "odd.txt", "even.txt"},
         "foliator: dangling: File not found\n",
         {"dangling"}},
        // The host's reason comes along where it says more.
        {"directory as input",
         {"sub", "odd.txt", "even.txt"},
         "foliator: sub: Path/File access error (Is a directory)\n",
         {"sub"}},
        {"output in a missing directory",
         {"in.txt", "odd.txt", "gone/even.txt"},
         "foliator: gone/even.txt: Path not found\n",
         {"odd.txt"}},
        {"output under a file",
         {"in.txt", "in.txt/odd.txt", "even.txt"},
         "foliator: in.txt/odd.txt: Path not found (Not a directory)\n",
         {}},
        {"input through a loop of links",
         {"loop", "odd.txt", "even.txt"},
         "foliator: loop: Path/File access error (Too many levels of symbolic links)\n",
         {}},
        {"read-only even output",
         {"in.txt", "odd.txt", "locked.txt"},
         "foliator: locked.txt: Path/File access error\n",
         {"odd.txt", "locked.txt"}},
        {"full device as odd output",
         {"in.txt", "/dev/full", "even.txt"},
         "foliator: /dev/full: Device I/O error\n",
         {"even.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write_file("in.txt", "odd one\feven one\fodd two");
        std::filesystem::create_directory(dir / "sub");
        std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
        std::filesystem::create_symlink("loop", dir / "loop");
        dir.write_file("locked.txt", "");
        chmod((dir / "locked.txt").c_str(), 0444);
        PtyProgram program(split_program(dir, c.args));
        EXPECT_EQ(program.wait_exit(pass_wait), 1);
        EXPECT_EQ(dir.read_file("err.txt"), c.err);
        std::set<std::string> made = c.made;
        made.insert({"in.txt", "err.txt", "sub", "dangling", "loop", "locked.txt"});
        EXPECT_EQ(entries(dir), made);
        EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
        expect_terminal_untouched(program);
    }
}

TEST(SplitCommand, OneOrTwoOperandsAreAUsageError) {
    struct Case {
        std::vector<std::string> args;
        const char* first_line;
    } cases[] = {
        {{"in.txt"}, "foliator: missing output file operands after 'in.txt'\n"},
        {{"in.txt", "odd.txt"}, "foliator: missing even-page file operand after 'odd.txt'\n"},
        {{"in.txt", "odd.txt", "even.txt", "more"}, "foliator: extra operand 'more'\n"},
        {{"in.txt", "-x", "even.txt"}, "foliator: unrecognized option '-x'\n"},
        {{"--"}, "foliator: missing file operands\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_line);
        TempDir dir;
        dir.write_file("in.txt", "page\f");
        PtyProgram program(split_program(dir, c.args));
        EXPECT_EQ(program.wait_exit(end_wait), 2);
        EXPECT_EQ(dir.read_file("err.txt"),
                  std::string(c.first_line) + "Try 'foliator --help' for more information.\n");
        EXPECT_EQ(entries(dir), (std::set<std::string>{"in.txt", "err.txt"}));
    }
}

// A signal from outside ends the split through the same closing steps as the
// dialogue's: what came before it is in the outputs, nothing is reported, and
// the status tells the signal.
TEST(SplitCommand, ASignalEndsTheSplitWithTheBytesBeforeIt) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "feed").c_str(), 0600), 0);
    PtyProgram program(split_program(dir, {"feed", "odd.txt", "even.txt"}));
    const int feed = open_feed(program, dir / "feed");
    ASSERT_GE(feed, 0);
    feed_bytes(program, feed, "first\fsecond\fthi");
    program.settle(100ms);
    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    EXPECT_EQ(program.wait_exit(pass_wait), 128 + SIGTERM);
    close(feed);
    EXPECT_EQ(dir.read_file("odd.txt"), "first\fthi");
    EXPECT_EQ(dir.read_file("even.txt"), "second\f");
    EXPECT_EQ(dir.read_file("err.txt"), "");
    expect_terminal_untouched(program);
}

TEST(SplitCommand, NamesAfterTheDoubleDashMayBeginWithADash) {
    TempDir dir;
    dir.write_file("-in", "one\ftwo\f");
    PtyProgram program(split_program(dir, {"--", "-in", "-odd", "-even"}));
    EXPECT_EQ(program.wait_exit(pass_wait), 0);
    EXPECT_EQ(dir.read_file("-odd"), "one\f");
    EXPECT_EQ(dir.read_file("-even"), "two\f");
}

// "-" as the input is standard input, read from where it stands to its end:
// a pipe, or a file that a command before has read part of; that file is
// then the input's, and an output on it is refused. "-" as an output is a
// file of that name, as cp makes one.
TEST(SplitCommand, ADashInputIsStandardInputFromWhereItStands) {
    const std::string foliator = FOLIATOR_BINARY;
    struct Case {
        const char* what;
        std::string script; // run by sh in the directory, standard error into err.txt
        int status;
        std::string err;
        std::map<std::string, std::string> files; // besides in.txt and err.txt
    } cases[] = {
        {"a pipe",
         "printf 'a1\\fa2\\fa3' | " + foliator + " - odd.txt even.txt",
         0,
         "",
         {{"odd.txt", "a1\fa3"}, {"even.txt", "a2\f"}}},
        {"a file read in part before",
         "{ dd bs=3 count=1 of=/dev/null 2>/dev/null; " + foliator +
             " - odd.txt even.txt; } < in.txt",
         0,
         "",
         {{"odd.txt", "p2\fp4"}, {"even.txt", "p3\f"}}},
        {"its file named again as an output",
         foliator + " - odd.txt ./in.txt < in.txt",
         1,
         "foliator: ./in.txt: File already open\n",
         {{"odd.txt", ""}}},
        {"a dash as an output",
         foliator + " in.txt - even.txt",
         0,
         "",
         {{"-", "p1\fp3\f"}, {"even.txt", "p2\fp4"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write_file("in.txt", "p1\fp2\fp3\fp4");
        PtyOptions options = split_program(dir, {"-c", c.script});
        options.path = "/bin/sh";
        PtyProgram program(options);
        EXPECT_EQ(program.wait_exit(pass_wait), c.status);
        EXPECT_EQ(dir.read_file("err.txt"), c.err);
        std::set<std::string> names = {"in.txt", "err.txt"};
        for (const auto& [name, bytes] : c.files) {
            names.insert(name);
            EXPECT_EQ(dir.read_file(name), bytes) << name;
        }
        EXPECT_EQ(dir.read_file("in.txt"), "p1\fp2\fp3\fp4");
        EXPECT_EQ(entries(dir), names);
    }
}

} // namespace
} // namespace foliator
