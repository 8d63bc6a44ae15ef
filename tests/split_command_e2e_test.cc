// `foliator INPUT ODD EVEN` as a script runs it: the files it leaves, the one
// line of a failure, the exit status, and a terminal it never touches.
#include "support/file_size_limit.h"
#include "support/own_mounts.h"
#include "support/pages.h"
#include "support/program_session.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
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
    // The file lies in the directory under test, so err.txt belongs in every expected listing,
    // even when nothing was reported.
    options.stderr_file = (dir / "err.txt").string();
    return options;
}

// Lists one level only and gives bare names. A link appears under its own name even when its
// target does not exist.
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
    // From 0 to 11 pages; 0 gives an empty input file.
    const int pages = static_cast<int>(random() % 12);
    for (int page = 0; page < pages; ++page) {
        // About a quarter of the pages are made empty on purpose, so form feeds often follow each
        // other directly.
        const std::size_t length = random() % 4 == 0 ? 0 : random() % 9000;
        for (std::size_t i = 0; i < length; ++i) {
            char byte = static_cast<char>(random() % 256);
            // Form feeds are dropped from the page body, so page ends come only from the line
            // after the loop and `pages` stays the true upper limit.
            if (byte != '\f') text += byte;
        }
        // Pages before the last always end in a form feed. The last one gets it by a coin toss,
        // which is drawn only for that page.
        if (page + 1 < pages || random() % 2 == 0) text += '\f';
    }
    return text;
}

// Call this after the program has ended, so that the final screen and terminal modes are the ones
// compared.
void expect_terminal_untouched(const PtyProgram& program) {
    for (const std::string& row : screen_rows(program))
        EXPECT_EQ(row.find_first_not_of(' '), std::string::npos) << "drawn: " << row;
    // Spaces and newlines leave the rows blank but move the cursor, so the home position catches
    // output that the loop above cannot see.
    EXPECT_EQ(program.cursor(), (CursorPosition{1, 1}));
    const termios now = program.terminal_state();
    const termios& before = program.initial_terminal_state();
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
}

TEST(SplitCommand, OutputsHoldThePagesOfRandomInputsAndNothingIsShown) {
    // The fixed seed gives the same documents on every run, and the generator's raw numbers are
    // set by the C++ standard. The round number in a failure is therefore enough to find its input
    // again.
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
        // Comparing the whole listing also catches a stray file, such as a temporary one left
        // behind.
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
        // Usage errors end with status 2, apart from the 1 of a failed split. The listing below
        // shows that they are found before an output is created.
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
    // A FIFO keeps the input open without an end, so the program is still waiting for more when
    // the signal comes.
    ASSERT_EQ(mkfifo((dir / "feed").c_str(), 0600), 0);
    PtyProgram program(split_program(dir, {"feed", "odd.txt", "even.txt"}));
    // Opening a FIFO for writing needs a reader at the other end, so the program is started first.
    const int feed = open_feed(program, dir / "feed");
    ASSERT_GE(feed, 0);
    feed_bytes(program, feed, "first\fsecond\fthi");
    // The bytes must have been read before the signal arrives, or the unfinished "thi" would be
    // missing from odd.txt.
    program.settle(100ms);
    ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
    // SIGTERM is 15, so the expected status is 143.
    EXPECT_EQ(program.wait_exit(pass_wait), 128 + SIGTERM);
    // The feed stays open until the program has ended; closing it earlier would let the end of
    // input finish the split instead of the signal.
    close(feed);
    // Pages 1 and 3 go to the odd file. The cut page is kept as it came, with no form feed added.
    EXPECT_EQ(dir.read_file("odd.txt"), "first\fthi");
    EXPECT_EQ(dir.read_file("even.txt"), "second\f");
    EXPECT_EQ(dir.read_file("err.txt"), "");
    expect_terminal_untouched(program);
}

TEST(SplitCommand, NamesAfterTheDoubleDashMayBeginWithADash) {
    TempDir dir;
    dir.write_file("-in", "one\ftwo\f");
    // Without the double dash these names would be taken as options and refused, as "-x" is above.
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

// Each output of a split that ends in any way, normal or not, holds a prefix
// of its pages and nothing of the longer content it held before; an output
// that this split never writes and cannot cut (read-only) fails at its close.
TEST(SplitCommand, EveryEndLeavesEachOutputAPrefixOfItsPages) {
    std::string input;
    for (int page = 0; page < 6; ++page) input += std::string(3000, 'a' + page) + "\f";
    const Pages split = deal_pages(input);
    const std::string old(100000, 'X');
    enum class End { normal, full_device, size_limit, term, interrupt };
    struct Case {
        const char* what;
        End end;
        int status;
        const char* err;
    } cases[] = {
        {"normal end", End::normal, 0, ""},
        {"even output on a full device", End::full_device, 1,
         "foliator: /dev/full: Device I/O error\n"},
        {"file size limit", End::size_limit, 1, "foliator: odd.txt: Disk full\n"},
        {"SIGTERM", End::term, 128 + SIGTERM, ""},
        {"SIGINT", End::interrupt, 128 + SIGINT, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write_file("in.txt", input);
        dir.write_file("odd.txt", old);
        dir.write_file("even.txt", old);
        const bool by_signal = c.end == End::term || c.end == End::interrupt;
        if (by_signal) {
            ASSERT_EQ(mkfifo((dir / "feed").c_str(), 0600), 0);
        }
        const std::string even = c.end == End::full_device ? "/dev/full" : "even.txt";
        std::optional<FileSizeLimit> limit;
        if (c.end == End::size_limit) limit.emplace(5000);
        PtyProgram program(split_program(dir, {by_signal ? "feed" : "in.txt", "odd.txt", even}));
        limit.reset();
        if (by_signal) {
            const int feed = open_feed(program, dir / "feed");
            ASSERT_GE(feed, 0);
            feed_bytes(program, feed, input.substr(0, 9500));
            program.settle(100ms);
            ASSERT_EQ(kill(program.pid(), c.end == End::term ? SIGTERM : SIGINT), 0);
            EXPECT_EQ(program.wait_exit(pass_wait), c.status);
            close(feed);
        } else {
            EXPECT_EQ(program.wait_exit(pass_wait), c.status);
        }
        EXPECT_EQ(dir.read_file("err.txt"), c.err);
        const std::string outputs[2] = {dir.read_file("odd.txt"),
                                        even == "even.txt" ? dir.read_file("even.txt") : ""};
        const std::string* whole[2] = {&split.odd, &split.even};
        for (int i = 0; i < 2; ++i) {
            EXPECT_LE(outputs[i].size(), whole[i]->size());
            EXPECT_TRUE(whole[i]->compare(0, outputs[i].size(), outputs[i]) == 0)
                << outputs[i].size() << " bytes, not a prefix of the split";
        }
        if (c.end == End::normal) {
            EXPECT_EQ(outputs[0], split.odd);
            EXPECT_EQ(outputs[1], split.even);
        }
    }
    // A read-only even output that holds old pages: with one page it is never
    // written, and keeps them only by failing at its close; with three its
    // first write fails. Either way one report, and the odd output holds the
    // pages before the failure.
    struct ReadOnly {
        const char* input;
        const char* odd;
    } read_only[] = {{"NEW PAGE ONE\f", "NEW PAGE ONE\f"},
                     {"NEW ONE\fNEW TWO\fNEW THREE", "NEW ONE\f"}};
    for (const ReadOnly& c : read_only) {
        SCOPED_TRACE(c.input);
        TempDir dir;
        dir.write_file("in.txt", c.input);
        dir.write_file("even.txt", "OLD PAGE TWO\f");
        chmod((dir / "even.txt").c_str(), 0444);
        PtyProgram program(split_program(dir, {"in.txt", "odd.txt", "even.txt"}));
        EXPECT_EQ(program.wait_exit(pass_wait), 1);
        EXPECT_EQ(dir.read_file("err.txt"), "foliator: even.txt: Path/File access error\n");
        EXPECT_EQ(dir.read_file("odd.txt"), c.odd);
        EXPECT_EQ(dir.read_file("even.txt"), "OLD PAGE TWO\f");
    }
}

// Positions past 2 GiB and 4 GiB: a sparse input of 5 GiB with form feeds at
// 1 GiB, 2 GiB + 5 and 4 GiB + 7, its pages read back from FIFOs as they
// come, against where each output's form feeds must lie.
TEST(SplitCommand, InputsOfAnyLengthAreSplit) {
    constexpr std::uint64_t gib = std::uint64_t{1} << 30;
    constexpr std::uint64_t size = 5 * gib;
    const std::uint64_t feeds[] = {gib, 2 * gib + 5, 4 * gib + 7};
    TempDir dir;
    {
        const int in = ::open((dir / "in.bin").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(in, 0);
        ASSERT_EQ(ftruncate(in, static_cast<off_t>(size)), 0);
        for (std::uint64_t at : feeds) ASSERT_EQ(pwrite(in, "\f", 1, static_cast<off_t>(at)), 1);
        close(in);
    }
    // Each output's length and where its form feeds lie, as copying byte by
    // byte deals them.
    struct Output {
        std::uint64_t length = 0;
        std::vector<std::uint64_t> feeds;
        bool only_zeros_else = true;
    } expected[2], got[2];
    {
        int output = 0;
        std::uint64_t from = 0;
        for (std::uint64_t at : feeds) {
            expected[output].length += at - from;
            expected[output].feeds.push_back(expected[output].length);
            ++expected[output].length;
            from = at + 1;
            output = 1 - output;
        }
        expected[output].length += size - from;
    }
    for (const char* name : {"odd", "even"}) ASSERT_EQ(mkfifo((dir / name).c_str(), 0600), 0);
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&, i] {
            const int fd = ::open((dir / (i == 0 ? "odd" : "even")).c_str(), O_RDONLY);
            if (fd < 0) return;
            fcntl(fd, F_SETPIPE_SZ, 1 << 20); // fewer turns between the two ends
            std::vector<char> buffer(1 << 20);
            const std::vector<char> zeros(buffer.size(), 0);
            for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) {
                char* const start = buffer.data();
                for (char* at = start;
                     (at = static_cast<char*>(std::memchr(at, '\f', start + n - at))) != nullptr;) {
                    got[i].feeds.push_back(got[i].length + static_cast<std::uint64_t>(at - start));
                    *at++ = 0;
                }
                if (std::memcmp(start, zeros.data(), static_cast<std::size_t>(n)) != 0)
                    got[i].only_zeros_else = false;
                got[i].length += static_cast<std::uint64_t>(n);
            }
            close(fd);
        });
    }
    PtyProgram program(split_program(dir, {"in.bin", "odd", "even"}));
    const std::optional<int> status = program.wait_exit(std::chrono::seconds(120));
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dir.read_file("err.txt"), "");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(got[i].length, expected[i].length);
        EXPECT_EQ(got[i].feeds, expected[i].feeds);
        EXPECT_TRUE(got[i].only_zeros_else);
    }
}

// The command line in `dir`, as an ordinary user where `as_nobody` and the
// test runs as the superuser; standard error comes back. Nothing where the
// program cannot be run so (its path not open to that user).
std::optional<std::string> split_in(const TempDir& dir, const std::vector<std::string>& names,
                                    bool as_nobody, int& status) {
    constexpr uid_t nobody = 65534;
    const std::string err = (dir / "err.txt").string();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd < 0 || dup2(fd, 2) != 2 || chdir(dir.path().c_str()) != 0) _exit(126);
        if (as_nobody && geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(126);
        std::vector<char*> argv{const_cast<char*>(FOLIATOR_BINARY)};
        for (const std::string& name : names) argv.push_back(const_cast<char*>(name.c_str()));
        argv.push_back(nullptr);
        execv(FOLIATOR_BINARY, argv.data());
        _exit(127);
    }
    int waited = 0;
    if (pid < 0 || waitpid(pid, &waited, 0) != pid || !WIFEXITED(waited)) return std::nullopt;
    status = WEXITSTATUS(waited);
    if (status == 126 || status == 127) return std::nullopt;
    return dir.read_file("err.txt");
}

// Files refused by the host tell its reason: an input that may not be read,
// an output that may not be written (opened for reading, so its first write
// fails), an output on a read-only mount. Each failure is one line, also for
// an output without write permission that the superuser could write (its
// first write fails, and its close again).
TEST(SplitCommand, TheHostsReasonComesWithTheText) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        const char* err; // the whole line, or its start where the reason varies
        bool as_nobody = true;
    } cases[] = {
        {"an input that may not be read",
         {"secret.txt", "odd.txt", "even.txt"},
         "foliator: secret.txt: Path/File access error (Permission denied)\n"},
        {"an output that may not be written",
         {"in.txt", "theirs.txt", "even.txt"},
         "foliator: theirs.txt: Path/File access error (Permission denied)\n"},
        {"an output without write permission, as its owner",
         {"in.txt", "locked.txt", "even.txt"},
         "foliator: locked.txt: Path/File access error",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
        dir.write_file("in.txt", "one\ftwo");
        dir.write_file("secret.txt", "one\ftwo");
        dir.write_file("theirs.txt", "");
        dir.write_file("locked.txt", "old");
        chmod((dir / "secret.txt").c_str(), 0600);
        chmod((dir / "theirs.txt").c_str(), 0644);
        chmod((dir / "locked.txt").c_str(), 0444);
        int status = 0;
        const std::optional<std::string> err = split_in(dir, c.names, c.as_nobody, status);
        if (!err) {
            std::printf("skipped: %s (the program is not open to an ordinary user)\n", c.what);
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(err->starts_with(c.err)) << *err;
        EXPECT_EQ(std::count(err->begin(), err->end(), '\n'), 1) << *err;
    }
    const std::optional<std::string> mounted = in_own_mounts([]() -> std::optional<std::string> {
        TempDir dir;
        dir.write_file("in.txt", "one\ftwo");
        std::filesystem::create_directory(dir / "ro");
        dir.write_file("ro/odd.txt", "old");
        const std::string ro = (dir / "ro").string();
        if (mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::nullopt;
        int status = 0;
        const std::optional<std::string> err =
            split_in(dir, {"in.txt", "ro/odd.txt", "even.txt"}, false, status);
        umount2(ro.c_str(), MNT_DETACH);
        if (!err) return "the program did not run";
        const std::string expected =
            "foliator: ro/odd.txt: Permission denied (Read-only file system)\n";
        // The first line: what the closing steps add is theirs to tell.
        if (status != 1 || !err->starts_with(expected))
            return "status " + std::to_string(status) + ", said " + *err;
        return "";
    });
    if (!mounted) {
        std::printf("skipped: an output on a read-only mount (no mounts of our own here)\n");
        return;
    }
    EXPECT_EQ(*mounted, "");
}

} // namespace
} // namespace foliator
