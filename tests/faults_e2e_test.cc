// The whole program in a pseudo-terminal when things go wrong around it: a
// full disk, signals from outside, the terminal closed or resized, inputs
// that are no regular files, and names that alias one another.
#include "support/program_session.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <regex>

namespace foliator {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// Compares file contents without dumping megabytes on a failure.
::testing::AssertionResult same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes instead of " << expected.size()
                                         << ", first difference at byte " << at;
}

// Pages of random bytes (anything but a form feed), each ended by one.
std::string make_pages(const std::vector<std::size_t>& sizes, unsigned seed) {
    std::mt19937 random(seed);
    std::string out;
    for (std::size_t size : sizes) {
        for (std::size_t i = 0; i < size; ++i) {
            char c = static_cast<char>(random() & 0xFF);
            out += c == '\f' ? 'F' : c;
        }
        out += '\f';
    }
    return out;
}

TEST(Faults, FullDiskDuringTheSplit) {
    // Big odd pages fill the odd file up to the limit; the even file stays
    // small. Either the space runs out while cached bytes go to disk during
    // the split, or only when the output is closed.
    struct Case {
        const char* when;
        std::size_t odd_page;
        int pages;
        std::size_t limit;
    } cases[] = {
        {"during the split", 200 * 1024, 20, 1024 * 1024 + 777},
        {"at the close", 2000, 5, 5003},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        std::vector<std::size_t> sizes;
        for (int i = 0; i < c.pages; ++i) {
            sizes.push_back(c.odd_page + static_cast<std::size_t>(i));
            sizes.push_back(20);
        }
        const std::string input = make_pages(sizes, 1);
        TempDir dir;
        dir.write_file("big.txt", input);

        PtyOptions options = program_in(dir);
        options.args = {"--file-size", std::to_string(c.limit), "--ignore-xfsz", options.path};
        options.path = test_program("run_limited");
        PtyProgram program(options);
        type_names(program, "big.txt", "odd.txt", "even.txt");
        ASSERT_TRUE(program.wait_for([](const PtyProgram& p) { return key_wait_row(p) != 0; }));
        const int wait_row = key_wait_row(program);
        EXPECT_TRUE(std::regex_match(
            program.row_trimmed(wait_row - 2),
            std::regex("Disk full in module FOLIATOR at address [0-9A-F]{4}:[0-9A-F]{4}")))
            << program.screen_dump();
        EXPECT_EQ(program.row_trimmed(wait_row - 1), "");
        program.settle(400ms);
        program.send("k");
        EXPECT_EQ(program.wait_exit(end_wait), 1);
        expect_console_restored(program);

        auto [odd, even] = deal_pages(input);
        EXPECT_TRUE(same_bytes(dir.read_file("odd.txt"), odd.substr(0, c.limit)));
        // The even pages routed before the odd file ran out of room are all there.
        std::size_t odd_count = 0, even_count = 0;
        bool to_odd = true;
        for (char byte : input) {
            if (to_odd && odd_count == c.limit) break;
            ++(to_odd ? odd_count : even_count);
            if (byte == '\f') to_odd = !to_odd;
        }
        const std::string even_file = dir.read_file("even.txt");
        EXPECT_GE(even_file.size(), even_count);
        EXPECT_TRUE(same_bytes(even_file, even.substr(0, even_file.size())));
    }
}

TEST(Faults, SignalsDuringTheSplitWriteWhatCameBeforeTheEnd) {
    // Every signal from outside that would end a program by default; a few
    // again with standard output redirected, whose gathered lines must reach
    // the file as well.
    struct Case {
        int sig;
        bool redirected;
    };
    std::vector<Case> cases;
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM,
                    SIGPROF, SIGPWR, SIGIO, SIGSTKFLT, SIGRTMIN, SIGRTMAX})
        cases.push_back({sig, false});
    for (int sig : {SIGTERM, SIGXCPU, SIGRTMIN + 3}) cases.push_back({sig, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.redirected ? ", output redirected" : ""));
        TempDir dir;
        PtyOptions options = program_in(dir);
        if (c.redirected) options.stdout_file = (dir / "log.txt").string();
        PtyProgram program(options);
        // With standard output redirected, the prompts and progress lines go
        // to the log, and the terminal still gives the keys.
        auto log_shows = [&](std::string_view text) {
            const auto deadline = std::chrono::steady_clock::now() + default_wait;
            while (dir.read_file("log.txt").find(text) == std::string::npos) {
                if (std::chrono::steady_clock::now() >= deadline) return false;
                program.settle(10ms);
            }
            return true;
        };
        if (c.redirected) {
            EXPECT_EQ(mkfifo((dir / "feed").c_str(), 0600), 0);
            for (auto [prompt, name] : {std::pair{"Input filename", "feed\r"},
                                        std::pair{"Odd Page output file name:? ", "o.txt\r"},
                                        std::pair{"Even Page output file name:? ", "e.txt\r"}}) {
                ASSERT_TRUE(log_shows(prompt)) << dir.read_file("log.txt");
                program.send(name);
            }
        }
        int feed = c.redirected ? open_feed(program, dir / "feed")
                                : start_feed(program, dir, "o.txt", "e.txt");
        ASSERT_GE(feed, 0) << program.screen_dump();
        // Pages larger than the cache, then a last one under way whose bytes
        // still wait in the cache. A small write arrives in one read, and the
        // page number is drawn before the next read, so once it shows, the
        // program has taken in every byte.
        const std::string body = make_pages({3, 3, 700 * 1024, 0, 900 * 1024, 5}, 3);
        feed_bytes(program, feed, std::string_view(body).substr(0, body.size() - 1));
        feed_bytes(program, feed, "\fthree");
        if (c.redirected) {
            // The lines printed so far are in the log before the program waits.
            ASSERT_TRUE(log_shows("Writing page #  7 ")) << dir.read_file("log.txt");
        } else {
            ASSERT_TRUE(program.wait_for_text(11, "Writing page #  7 "));
        }
        program.signal(c.sig);
        EXPECT_EQ(program.wait_exit(end_wait), 128 + c.sig) << program.screen_dump();
        expect_console_restored(program);
        auto [odd, even] = deal_pages(body + "three");
        EXPECT_TRUE(same_bytes(dir.read_file("o.txt"), odd));
        EXPECT_TRUE(same_bytes(dir.read_file("e.txt"), even));
        if (c.redirected) {
            const std::string log = dir.read_file("log.txt");
            EXPECT_NE(log.find("Even Page output file name:? "), std::string::npos) << log;
            EXPECT_NE(log.find("Writing page #  7"), std::string::npos) << log;
        }
        close(feed);
    }
}

TEST(Faults, AFileSizeLimitIsAFullDisk) {
    // A limit set as job runners do (ulimit -f): SIGXFSZ at its default
    // action, which would kill the program at the first write past it. The
    // even pages reach the limit in a large page, or in a page small enough
    // to wait in the cache; either way the split stops at the first byte
    // past the limit, at the even output's write, and no later page reaches
    // either output. Standard input and output are files.
    struct Case {
        const char* when;
        std::size_t even_page;
        std::size_t limit;
        std::size_t odd_routed; // the odd pages routed before the report
    } cases[] = {
        {"during the split", 700 * 1024, 100 * 1024 + 123, 11},
        {"within the cache", 30 * 1024, 20000, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        const std::string input = make_pages({10, c.even_page, 20, 7}, 5);
        TempDir dir;
        dir.write_file("big.txt", input);
        dir.write_file("answers.txt", "big.txt\nodd.txt\neven.txt\nn");
        PtyOptions options = program_in(dir);
        options.args = {"--file-size", std::to_string(c.limit), options.path};
        options.path = test_program("run_limited");
        options.stdin_file = (dir / "answers.txt").string();
        options.stdout_file = (dir / "log.txt").string();
        PtyProgram program(options);
        EXPECT_EQ(program.wait_exit(pass_wait), 1);
        expect_console_restored(program);
        const std::string log = dir.read_file("log.txt");
        EXPECT_TRUE(std::regex_search(
            log, std::regex("\r\nDisk full in module FOLIATOR at address 0E51:0054\r\n$")))
            << log;
        auto [odd, even] = deal_pages(input);
        EXPECT_TRUE(same_bytes(dir.read_file("odd.txt"), odd.substr(0, c.odd_routed)));
        EXPECT_TRUE(same_bytes(dir.read_file("even.txt"), even.substr(0, c.limit)));
    }
}

TEST(Faults, SignalEndsAWaitOnAFifo) {
    struct Case {
        const char* what;
        const char* input;
        const char* odd;
        bool reader; // the test holds the pipe's reading end and reads nothing
    } cases[] = {
        {"input that nobody writes", "pipe", "o.txt", false},
        {"output that nobody reads", "in.txt", "pipe", false},
        {"output whose reader takes nothing", "in.txt", "pipe", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write_file("in.txt", std::string(300 * 1024, 'a') + "\fb");
        ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
        int reading_end = -1;
        if (c.reader) {
            reading_end = open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(reading_end, 0);
        }
        PtyProgram program(program_in(dir));
        type_names(program, c.input, c.odd, "e.txt");
        ASSERT_TRUE(program.wait_for_text(11, "Writing page #  1 "));
        program.settle(200ms);
        ASSERT_TRUE(program.running());
        program.signal(SIGTERM);
        EXPECT_EQ(program.wait_exit(end_wait), 128 + SIGTERM) << program.screen_dump();
        expect_console_restored(program);
        if (reading_end >= 0) close(reading_end);
    }
}

TEST(Faults, AFifoOutputGetsEveryByteOfItsPages) {
    const std::string input = make_pages({100 * 1024, 10, 0, 300 * 1024, 5}, 4);
    const std::string odd = deal_pages(input).odd;
    TempDir dir;
    dir.write_file("in.txt", input);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    int reading_end = open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reading_end, 0);
    PtyProgram program(program_in(dir));
    type_names(program, "in.txt", "pipe", "C:\\DEV\\NULL");
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + default_wait;
    while (got.size() < odd.size() && std::chrono::steady_clock::now() < deadline) {
        char buffer[65536];
        ssize_t n = read(reading_end, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, static_cast<std::size_t>(n));
        else
            program.settle(2ms);
    }
    close(reading_end);
    EXPECT_TRUE(same_bytes(got, odd));
    // Past the split, the question is not needed.
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(end_wait), 128 + SIGTERM);
}

TEST(Faults, SignalsWhileAPromptWaits) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        PtyProgram program(program_in(dir));
        ASSERT_TRUE(program.wait_for_text(20, "Input filename"));
        program.send("in.txt\r");
        ASSERT_TRUE(program.wait_for_text(23, "Odd Page output file name:? "));
        program.send("half");
        program.settle(50ms);
        program.signal(sig);
        EXPECT_EQ(program.wait_exit(end_wait), 128 + sig) << program.screen_dump();
        expect_console_restored(program);
        // Nobody waits for a key, and the last picture stays.
        EXPECT_EQ(key_wait_row(program), 0);
        EXPECT_EQ(program.row_trimmed(23), "         Odd Page output file name:? half");
        EXPECT_FALSE(fs::exists(dir / "in.txt"));
    }
}

TEST(Faults, TerminalClosedUnderTheProgram) {
    // With SIGHUP blocked, only the failing reads of the terminal tell.
    for (bool signalled : {true, false}) {
        SCOPED_TRACE(signalled ? "while a prompt waits" : "while a prompt waits, no SIGHUP");
        TempDir dir;
        PtyOptions options = program_in(dir);
        if (!signalled) {
            options.args = {"--block-hangup", options.path};
            options.path = test_program("run_limited");
        }
        PtyProgram program(options);
        ASSERT_TRUE(program.wait_for_text(20, "Input filename"));
        program.send("half");
        program.settle(50ms);
        EXPECT_EQ(program.hang_up(end_wait), 128 + SIGHUP);
    }
    {
        SCOPED_TRACE("during the split");
        TempDir dir;
        PtyProgram program(program_in(dir));
        int feed = start_feed(program, dir, "o.txt", "e.txt");
        ASSERT_GE(feed, 0) << program.screen_dump();
        feed_bytes(program, feed, "one\ftwo");
        ASSERT_TRUE(program.wait_for_text(11, "Writing page #  2 "));
        EXPECT_EQ(program.hang_up(end_wait), 128 + SIGHUP);
        EXPECT_EQ(dir.read_file("o.txt"), "one\f");
        EXPECT_EQ(dir.read_file("e.txt"), "two");
        close(feed);
    }
}

TEST(Faults, TheNullDeviceIsAnEmptyInput) {
    TempDir dir;
    PtyProgram program(program_in(dir));
    type_names(program, "C:\\DEV\\NULL", "o.txt", "e.txt");
    ASSERT_TRUE(program.wait_for_text(10, "Process another file?", pass_wait));
    program.send("n");
    EXPECT_EQ(program.wait_exit(end_wait), 0);
    expect_console_restored(program);
    EXPECT_EQ(dir.read_file("o.txt"), "");
    EXPECT_EQ(dir.read_file("e.txt"), "");
}

// Names that alias one file in two roles are refused at the later open, on
// the real screen, and no byte of any file moves (the input above all).
TEST(Faults, NamesThatAliasOneFileAreRefused) {
    const std::string input = make_pages({5, 70 * 1024, 0, 150 * 1024, 3}, 2) + "tail";
    const std::string stale(200 * 1024, 'z');
    struct Case {
        const char* input;
        const char* odd;
        const char* even;
        const char* address;
    } cases[] = {
        {"a.txt", "A.TXT", "e.txt", "0D2C:0118"},
        {"a.txt", "b.txt", "./B.TXT", "0D2C:012D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.odd + " " + c.even);
        const std::map<std::string, std::string> before = {
            {"a.txt", input}, {"b.txt", stale}, {"e.txt", stale}};
        TempDir dir;
        for (const auto& [name, bytes] : before) dir.write_file(name, bytes);
        PtyProgram program(program_in(dir));
        type_names(program, c.input, c.odd, c.even);
        const std::string report =
            std::string("File already open in module FOLIATOR at address ") + c.address;
        ASSERT_TRUE(program.wait_for([](const PtyProgram& p) { return key_wait_row(p) != 0; }));
        const std::vector<std::string> rows = screen_rows(program);
        EXPECT_NE(std::find_if(rows.begin(), rows.end(),
                               [&](const std::string& row) { return row.starts_with(report); }),
                  rows.end())
            << program.screen_dump();
        press_after_pause(program, " ");
        EXPECT_EQ(program.wait_exit(end_wait), 1);
        for (const auto& [name, bytes] : before)
            EXPECT_TRUE(same_bytes(dir.read_file(name), bytes)) << name;
    }
}

TEST(Faults, ResizedTerminalIsRedrawnAndTheGridKept) {
    TempDir dir;
    // Listing rows wider than the smaller terminal.
    for (const char* name : {"alpha.txt", "beta.txt", "gamma.txt", "delta.txt", "epsilon.txt",
                             "zeta.txt", "eta.txt", "theta.txt", "iota.txt", "kappa.txt"})
        dir.write_file(name, "x");
    PtyProgram program(program_in(dir));
    ASSERT_TRUE(program.wait_for_text(20, "Input filename: (enter QUIT to exit)? "));
    std::vector<std::string> before = screen_rows(program);
    ASSERT_GT(program.row_trimmed(4).size(), 60u) << program.screen_dump();

    program.resize(60, 20);
    ASSERT_TRUE(program.wait_for(shows(before, 60, 20)));
    program.send("qu");
    ASSERT_TRUE(program.wait_for_text(20, "? qu"));

    program.resize(80, 25);
    before[19].replace(38, 2, "qu");
    ASSERT_TRUE(program.wait_for(shows(before, 80, 25)));
    EXPECT_TRUE(program.wait_for_cursor({20, 41}));
    program.send("it\r");
    EXPECT_EQ(program.wait_exit(end_wait), 0);
    expect_console_restored(program);
}

TEST(Faults, ResizedWhileTheSplitWaitsForItsInput) {
    TempDir dir;
    PtyProgram program(program_in(dir));
    int feed = start_feed(program, dir, "o.txt", "e.txt");
    ASSERT_GE(feed, 0) << program.screen_dump();
    feed_bytes(program, feed, "one\f");
    ASSERT_TRUE(program.wait_for_text(11, "Writing page #  2 "));
    const std::vector<std::string> before = screen_rows(program);

    program.resize(60, 20);
    ASSERT_TRUE(program.wait_for(shows(before, 60, 20)));
    program.resize(80, 25);
    ASSERT_TRUE(program.wait_for(shows(before, 80, 25)));
    program.signal(SIGTERM);
    EXPECT_EQ(program.wait_exit(end_wait), 128 + SIGTERM);
    close(feed);
}

} // namespace
} // namespace foliator
