#include "runtime/file_channels.h"
#include "runtime/run_time_error.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace foliator {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using testing::raised;

struct ChannelFixture : ::testing::Test {
    testing::TempDir dir{true};
    ChannelTable table;

    std::uint8_t read_byte(int channel) {
        std::uint8_t byte = 0xEE;
        get_bytes(table, channel, {&byte, 1});
        return byte;
    }
    void write_text(int channel, std::string_view text) {
        put_bytes(table, channel,
                  {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
};

TEST_F(ChannelFixture, MissingFileIsCreatedEmptyAndItsFirstReadFindsNothing) {
    open_channel(table, "new.txt", 1);
    EXPECT_TRUE(fs::exists(dir / "new.txt"));
    EXPECT_EQ(fs::file_size(dir / "new.txt"), 0u);
    EXPECT_TRUE(table.find(1)->full_name.ends_with("\\NEW.TXT")) << table.find(1)->full_name;
    EXPECT_EQ(at_end(table, 1), 0);
    EXPECT_EQ(read_byte(1), 0);
    EXPECT_EQ(at_end(table, 1), -1);
    EXPECT_EQ(table.find(1)->position, 0u);
    write_text(1, "z"); // any write clears the end again
    EXPECT_EQ(at_end(table, 1), 0);
}

TEST_F(ChannelFixture, EndShowsOnlyAfterTheReadThatFindsNothing) {
    dir.write_file("three", std::string("\x1a\0\xff", 3));
    open_channel(table, "THREE", 1);
    for (std::uint8_t expected : {0x1a, 0x00, 0xff}) {
        EXPECT_EQ(read_byte(1), expected);
        EXPECT_EQ(at_end(table, 1), 0);
    }
    EXPECT_EQ(read_byte(1), 0);
    EXPECT_EQ(at_end(table, 1), -1);
    // A read of several bytes that comes up short fills the rest with zeros.
    table.find(1)->position = 1;
    Bytes buffer(5, 0xEE);
    get_bytes(table, 1, buffer);
    EXPECT_EQ(buffer, (Bytes{0x00, 0xff, 0, 0, 0}));
    EXPECT_EQ(at_end(table, 1), -1);
}

TEST_F(ChannelFixture, WritingOverAFileKeepsItsLengthAndTheRestOfItsBytes) {
    dir.write_file("old.txt", std::string(100, 'o'));
    open_channel(table, "old.txt", 2);
    write_text(2, "0123456789");
    int open[] = {2};
    close_channel(table, open);
    EXPECT_EQ(dir.read_file("old.txt"), "0123456789" + std::string(90, 'o'));
    EXPECT_EQ(table.find(2), nullptr);
}

TEST_F(ChannelFixture, ReadOnlyFileReadsAndRefusesItsFirstWrite) {
    dir.write_file("ro.txt", "kept");
    fs::permissions(dir / "ro.txt", fs::perms::owner_read | fs::perms::group_read);
    open_channel(table, "RO.TXT", 1);
    EXPECT_EQ(read_byte(1), 'k');
    EXPECT_EQ(raised([&] { write_text(1, "x"); }), 75);
    EXPECT_NE(table.find(1), nullptr); // a refused write leaves the channel open
    close_all_channels(table);
    EXPECT_EQ(dir.read_file("ro.txt"), "kept");
}

TEST_F(ChannelFixture, RefusedOpensRaiseTheirNumbersAndLeaveTheChannelFree) {
    fs::create_directory(dir / "sub");
    struct Case {
        const char* name;
        int channel;
        int expected;
    } cases[] = {
        {"", 1, 52},
        {"sub", 1, 75},          // a directory named as a file
        {"nodir\\x.txt", 1, 76}, // a directory on the way is missing
        {"lpt1:", 1, 54},
        {"LpT3:anything", 1, 54},
        {"KYBD:", 1, 54},
        {"cons:", 1, 54},
        {"PIPE:", 1, 68},
        {"COM1:9600,N,8,1", 1, 68}, // a well-formed option text, but no port here
        {"com2:fast", 1, 64},
        {"LPT4:", 1, 64},  // no device, and the colon makes a bad file name
        {"a*.txt", 1, 64}, // a wildcard in the last component
        {"a*.txt", 0, 64}, // the name is judged before the number
        {"ok.txt", 0, 52},
        {"ok.txt", 256, 52},
        {"LPT1:", 0, 52}, // the number is judged before the device refuses
    };
    for (const auto& c : cases) {
        EXPECT_EQ(raised([&] { open_channel(table, c.name, c.channel); }), c.expected)
            << "'" << c.name << "' on " << c.channel;
        EXPECT_TRUE(table.open_numbers().empty()) << c.name;
    }
    EXPECT_FALSE(fs::exists(dir / "ok.txt"));
    open_channel(table, "ok.txt", 1);
    EXPECT_EQ(raised([&] { open_channel(table, "other.txt", 1); }), 55);
    // LPT1 without a colon is an ordinary file name.
    open_channel(table, "lpt1", 255);
    EXPECT_TRUE(fs::exists(dir / "lpt1"));
}

TEST_F(ChannelFixture, ChannelsThatAreNotOpen) {
    std::uint8_t byte = 0;
    EXPECT_EQ(raised([&] { get_bytes(table, 4, {&byte, 1}); }), 52);
    EXPECT_EQ(raised([&] { put_bytes(table, 4, {&byte, 1}); }), 52);
    EXPECT_EQ(raised([&] { at_end(table, 4); }), 52);
    int numbers[] = {4, 0, 300};
    EXPECT_EQ(raised([&] { close_channel(table, numbers); }), 0);
    open_channel(table, "a", 1);
    open_channel(table, "b", 7);
    close_channel(table, {}); // an empty list closes every channel
    EXPECT_TRUE(table.open_numbers().empty());
}

TEST_F(ChannelFixture, TwoChannelsOnOneFileSeeEachOthersBytesAtOnce) {
    dir.write_file("same.txt", "....");
    open_channel(table, "same.txt", 1);
    open_channel(table, "SAME.TXT", 2);
    write_text(2, "ab");
    EXPECT_EQ(read_byte(1), 'a');
    EXPECT_EQ(read_byte(1), 'b');
    EXPECT_EQ(read_byte(1), '.');
    write_text(1, "X"); // at channel 1's own position, 3
    table.find(2)->position = 3;
    EXPECT_EQ(read_byte(2), 'X');
    EXPECT_TRUE(same_file(table, 1, 2));
    close_all_channels(table);
    EXPECT_EQ(dir.read_file("same.txt"), "ab.X");
}

TEST_F(ChannelFixture, PositionsStopShortOfTwoGibibytes) {
    dir.write_file("big", "");
    fs::resize_file(dir / "big", channel_position_limit + 10);
    open_channel(table, "big", 1);
    table.find(1)->position = channel_position_limit - 2;
    read_byte(1);
    EXPECT_EQ(raised([&] { read_byte(1); }), 63);
    open_channel(table, "big", 2);
    table.find(2)->position = channel_position_limit - 1;
    EXPECT_EQ(raised([&] { write_text(2, "w"); }), 63);
}

TEST_F(ChannelFixture, AFullDiskClosesTheChannelAndKeepsTheBytesThatFit) {
    const std::size_t room = 1500000;
    Bytes bytes(2 * room);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    {
        testing::FileSizeLimit limit(room);
        open_channel(table, "full.txt", 2);
        // More than the cache holds: the failure shows during the write itself.
        EXPECT_EQ(raised([&] { put_bytes(table, 2, bytes); }), 61);
        EXPECT_EQ(table.find(2), nullptr);
        // Small writes that the cache takes fail as well at the first byte
        // that does not fit, and the close does not report it again.
        open_channel(table, "late.txt", 3);
        for (std::size_t i = 0; i < room; ++i) put_bytes(table, 3, {&bytes[i], 1});
        EXPECT_EQ(raised([&] { put_bytes(table, 3, {&bytes[room], 1}); }), 61);
        EXPECT_EQ(table.find(3), nullptr);
        EXPECT_EQ(raised([&] { close_all_channels(table); }), 0);
    }
    for (const char* name : {"full.txt", "late.txt"}) {
        std::string on_disk = dir.read_file(name);
        EXPECT_EQ(on_disk.size(), room) << name;
        EXPECT_TRUE(
            std::equal(on_disk.begin(), on_disk.end(), bytes.begin(),
                       [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
            << name;
    }
}

TEST_F(ChannelFixture, DevicesAreNeverPositionedAndFailAsDevices) {
    open_channel(table, "\\dev\\full", 3);
    EXPECT_TRUE(table.find(3)->device);
    EXPECT_EQ(raised([&] { write_text(3, "x"); }), 57);
    EXPECT_EQ(table.find(3), nullptr);

    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    std::thread writer([&] {
        int fd = ::open((dir / "pipe").c_str(), O_WRONLY);
        [[maybe_unused]] auto n = ::write(fd, "page\f", 5);
        ::close(fd);
    });
    open_channel(table, "PIPE", 1); // no colon: the FIFO in this directory
    Bytes run(100);
    std::string got;
    while (std::size_t n = get_run(table, 1, run)) got.append(run.begin(), run.begin() + n);
    writer.join();
    EXPECT_EQ(got, "page\f");
    EXPECT_EQ(at_end(table, 1), -1);
}

// A new pseudo-terminal: the master's descriptor and the terminal's path.
std::pair<int, std::string> new_terminal() {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return {-1, ""};
    return {master, ptsname(master)};
}

// The program's own terminal, by /dev/tty, by its own path or through a
// link, is refused as the console devices are: its keys must stay keys.
// Another terminal is a device like any other.
TEST_F(ChannelFixture, TheProgramsOwnTerminalIsNoFileAnotherTerminalIsADevice) {
    auto [own_master, own] = new_terminal();
    auto [other_master, other] = new_terminal();
    ASSERT_GE(own_master, 0);
    ASSERT_GE(other_master, 0);
    const int own_terminal = ::open(own.c_str(), O_RDWR | O_NOCTTY);
    const int saved_input = dup(0);
    ASSERT_GE(dup2(own_terminal, 0), 0); // the terminal on standard input is the program's
    fs::create_symlink(own, dir / "keys");
    std::string backslashed = own;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    for (const std::string& name :
         {own, backslashed, std::string("keys"), std::string("/dev/tty")}) {
        EXPECT_EQ(raised([&] { open_channel(table, name, 2); }), err::bad_file_mode) << name;
        EXPECT_EQ(raised([&] { open_input_channel(table, name, 1); }), err::bad_file_mode) << name;
        EXPECT_TRUE(table.open_numbers().empty()) << name;
    }
    open_channel(table, other, 3);
    dup2(saved_input, 0);
    ::close(saved_input);
    EXPECT_TRUE(table.find(3)->device);
    write_text(3, "out\f");
    char got[8] = {};
    EXPECT_EQ(::read(other_master, got, sizeof got), 4);
    EXPECT_EQ(std::string(got, 4), "out\f");
    close_all_channels(table);
    ::close(own_terminal);
    ::close(own_master);
    ::close(other_master);
}

} // namespace
} // namespace foliator
