#include "app/page_router.h"
#include "console/text_screen.h"
#include "runtime/file_channels.h"
#include "runtime/lifecycle.h"
#include "support/fakes.h"
#include "support/memory_disk.h"
#include "support/pages.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <random>
#include <string>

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
    } cases[] = {
        {"writes of at most 1,000 bytes", 1000, 0, "", input},
        {"writes of one byte", 1, 0, "", input},
        {"the input grows", 0, 4, input + more, input + more},
        {"the input is shortened past what was read", 0, 4, input.substr(0, 5 * run + 123),
         input.substr(0, 5 * run + 123)},
        {"the input is emptied at the start", 0, 1, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir(true);
        dir.write_file("in.txt", input);
        testing::MemoryDisk disk;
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
// is in the output is the front of its pages, never other bytes.
TEST(DiskFaults, AnIOErrorEndsTheSplitWithTheBytesBeforeIt) {
    const std::string input = letters_and_form_feeds(900 * 1024, 9);
    const testing::Pages pages = testing::deal_pages(input);
    for (std::uint64_t at : {std::uint64_t{0}, std::uint64_t{5000}, std::uint64_t{300000}}) {
        for (const char* name : {"odd.txt", "even.txt"}) {
            {
                SCOPED_TRACE(std::string(name) + " at " + std::to_string(at));
                testing::TempDir dir(true);
                dir.write_file("in.txt", input);
                dir.write_file(name, "");
                testing::MemoryDisk disk;
                disk.fail_writes_at(dir / name, at, EIO);
                EXPECT_EQ(split_on(disk, 64 * 1024), err::device_io_error);
                const std::string& whole = name == std::string("odd.txt") ? pages.odd : pages.even;
                const std::string left = disk.content(dir / name);
                EXPECT_LE(left.size(), at);
                EXPECT_TRUE(whole.starts_with(left));
            }
        }
    }
}

} // namespace
} // namespace foliator
