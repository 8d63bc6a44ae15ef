#include "app/page_router.h"
#include "console/text_screen.h"
#include "platform/process/host_signals.h"
#include "runtime/file_channels.h"
#include "runtime/lifecycle.h"
#include "support/fakes.h"
#include "support/memory_disk.h"
#include "support/pages.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <random>
#include <sched.h>
#include <string>
#include <thread>

namespace foliator {
namespace {

std::string letters_and_form_feeds(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string input;
    while (input.size() < size) {
        input.append(random() % 40000, static_cast<char>('a' + random() % 26));
        input += '\f';
    }
    return input;
}

// A split on the in-memory disk, with `at_read` called before each read of
// the input (numbered from 1), and the error it ended with, 0 for none.
int split_on(testing::MemoryDisk& disk, std::size_t run,
             const std::function<void(int)>& at_read = {}) {
    ChannelTable channels(disk);
    testing::CountingView view;
    testing::FakeStreams streams;
    TextScreen screen(view, streams);
    screen.start();
    SplitState state;
    int code = 0;
    int reads = 0;
    try {
        open_channel(channels, "IN.TXT", 1);
        open_output_channel(channels, "ODD.TXT", 2);
        open_output_channel(channels, "EVEN.TXT", 3);
        route_pages(
            state, channels, screen,
            [&](Location at) {
                if (at.offset == router_call::read.offset && at_read) at_read(++reads);
            },
            run);
    } catch (const RunTimeError& error) {
        code = error.code;
    }
    try {
        close_all_channels(channels);
    } catch (const RunTimeError& error) {
        if (code == 0) code = error.code;
    }
    return code;
}

// Short writes and files that another program lengthens or shortens during
// the split: the outputs hold the pages of the input as the split could read
// it, with nothing lost or doubled.
TEST(DiskFaults, ShortWritesAndChangingInputsLeaveThePagesAsRead) {
    const std::string input = letters_and_form_feeds(700 * 1024, 7);
    const std::string more = letters_and_form_feeds(200 * 1024, 8);
    const std::size_t run = 64 * 1024;
    struct Case {
        const char* what;
        std::size_t most_per_write; // 0: no limit
        int change_at_read;         // 0: no change
        std::string changed;        // the input's bytes from then on
        std::string read;           // what the split reads
        bool tmpfs = false;         // the writes take their own room
        bool marks = false;         // the reads find the form feeds
    } cases[] = {
        {"writes of at most 1,000 bytes", 1000, 0, "", input},
        {"writes of at most 1,000 bytes that take their own room", 1000, 0, "", input, true},
        {"writes of one byte", 1, 0, "", input},
        {"the input grows", 0, 4, input + more, input + more},
        {"the input is shortened past what was read", 0, 4, input.substr(0, 5 * run + 123),
         input.substr(0, 5 * run + 123)},
        {"the input is emptied at the start", 0, 1, "", ""},
        {"the reads find the form feeds", 0, 0, "", input, false, true},
        {"the reads find the form feeds, writes of at most 1,000 bytes", 1000, 0, "", input, false,
         true},
        {"the reads find the form feeds, and the input grows", 0, 4, input + more, input + more,
         false, true},
        {"the reads find the form feeds, and the input is shortened", 0, 4,
         input.substr(0, 5 * run + 123), input.substr(0, 5 * run + 123), false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir(true);
        dir.write_file("in.txt", input);
        testing::MemoryDisk disk;
        if (c.tmpfs) disk.act_as_tmpfs();
        if (c.marks) disk.find_marks_in_reads();
        if (c.most_per_write) disk.set_most_per_write(c.most_per_write);
        const int code = split_on(disk, run, [&](int read) {
            if (read == c.change_at_read) disk.set_content(dir / "in.txt", c.changed);
        });
        EXPECT_EQ(code, 0);
        const testing::Pages expected = testing::deal_pages(c.read);
        EXPECT_TRUE(disk.content(dir / "odd.txt") == expected.odd);
        EXPECT_TRUE(disk.content(dir / "even.txt") == expected.even);
    }
}

// A write that the device refuses (an I/O error) ends the split with 57; what
// is in the output is the front of its pages, never other bytes. Also where
// the writes take their own room (tmpfs).
TEST(DiskFaults, AnIOErrorEndsTheSplitWithTheBytesBeforeIt) {
    const std::string input = letters_and_form_feeds(900 * 1024, 9);
    const testing::Pages pages = testing::deal_pages(input);
    for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{5000}, std::uint64_t{300000}}) {
        for (const char* name : {"odd.txt", "even.txt"}) {
            for (bool tmpfs : {false, true}) {
                SCOPED_TRACE(std::string(name) + " at " + std::to_string(at) +
                             (tmpfs ? ", tmpfs" : ""));
                testing::TempDir dir(true);
                dir.write_file("in.txt", input);
                dir.write_file(name, "");
                testing::MemoryDisk disk;
                if (tmpfs) disk.act_as_tmpfs();
                disk.fail_writes_at(dir / name, at, EIO);
                EXPECT_EQ(split_on(disk, 64 * 1024), err::device_io_error);
                const std::string& whole = name == std::string("odd.txt") ? pages.odd : pages.even;
                const std::string left = disk.content(dir / name);
                EXPECT_LE(left.size(), at);
                EXPECT_TRUE(whole.compare(0, left.size(), left) == 0);
            }
        }
    }
}

// A write that hangs (a disk that stops answering) keeps the split waiting
// for the writing thread, but an ending signal cuts that wait short: the
// program ends by the signal while the write is still under way.
TEST(DiskFaults, AnEndingSignalCutsTheWaitForAHangingWriteShort) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0 || CPU_COUNT(&set) < 2)
        GTEST_SKIP() << "one processor: the writes are made on the main thread";
    testing::TempDir dir(true);
    dir.write_file("in.txt", letters_and_form_feeds(3 << 20, 10));
    // The hanging write outlives the split, so its disk lives for the run.
    static testing::MemoryDisk& disk = *new testing::MemoryDisk;
    HostSignals signals;
    disk.hold_writes();
    std::atomic<bool> ended{false};
    std::thread signaller([&ended] {
        while (disk.writes_held() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::raise(SIGTERM);
        // Should the signal not end the wait, the write comes back after a
        // while, so that the test fails instead of hanging. Otherwise it
        // hangs for the rest of the run, as the program leaves it: let go,
        // it would go on with descriptors that the test closes meanwhile.
        for (int i = 0; i < 500 && !ended; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!ended) disk.let_writes_go();
    });
    std::optional<ProgramEnd> end;
    {
        ChannelTable channels(disk);
        channels.host().wait_through(HostWait(&signals));
        testing::CountingView view;
        testing::FakeStreams streams;
        TextScreen screen(view, streams);
        screen.start();
        SplitState state;
        open_channel(channels, "IN.TXT", 1);
        open_output_channel(channels, "ODD.TXT", 2);
        open_output_channel(channels, "EVEN.TXT", 3);
        try {
            route_pages(
                state, channels, screen, [](Location) {}, default_run_size, &signals);
        } catch (const ProgramEnd& by) {
            end = by;
        }
        // Still hanging: one write, or one for each output where each has a
        // thread of its own.
        EXPECT_GE(disk.writes_held(), 1);
        EXPECT_LE(disk.writes_held(), 2);
        ended = true;
        signaller.join();
        signals.clear_pending();
        close_all_channels(channels);
    }
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->kind, ProgramEnd::Kind::signal);
    EXPECT_EQ(end->signal, SIGTERM);
}

} // namespace
} // namespace foliator
