#include "app/page_router.h"
#include "console/text_screen.h"
#include "runtime/file_channels.h"
#include "support/fakes.h"
#include "support/file_size_limit.h"
#include "support/memory_disk.h"
#include "support/own_mounts.h"
#include "support/temp_dir.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace foliator {
namespace {

// What one-byte transfers leave when the disk holds `room` more bytes (on one
// file system for both outputs, or `room` on each of two), or when no byte
// may lie at or past `limit`: every byte before the first that cannot be
// stored, and which output that byte was for.
struct ByteByByte {
    std::string outputs[2];
    std::optional<int> stopped_at;
};

// A quota is room that both outputs share, which the free room does not show.
enum class Stop { no_space_on_one, no_space_on_each, size_limit, quota };

ByteByByte copy_byte_by_byte(const std::string& input, Stop stop, std::uint64_t bytes) {
    ByteByByte result;
    std::uint64_t free[2] = {bytes, bytes};
    int output = 0;
    for (char byte : input) {
        std::string& out = result.outputs[output];
        std::uint64_t& room = free[stop == Stop::no_space_on_each ? output : 0];
        const bool fits = stop == Stop::size_limit ? out.size() < bytes : room > 0;
        if (!fits) {
            result.stopped_at = output;
            return result;
        }
        if (stop != Stop::size_limit) --room;
        out += byte;
        if (byte == '\f') output = 1 - output;
    }
    return result;
}

std::string random_pages(std::mt19937& random, std::size_t total) {
    std::string input;
    while (input.size() < total) {
        // Tiny pages, pages within a run and pages across several runs.
        const std::size_t kind = random() % 8;
        const std::size_t length = kind == 0  ? 150000 + random() % 100000
                                   : kind < 3 ? random() % 20
                                              : random() % 9000;
        input.append(length, static_cast<char>('a' + random() % 26));
        input += '\f';
    }
    return input;
}

// What a split of IN.TXT into ODD.TXT and EVEN.TXT on the in-memory disk, in
// runs of `run`, ended with, and the call it noted last; closing the files
// after it reports nothing.
struct MemorySplit {
    std::optional<RunTimeError> failure;
    Location last_call;
};

MemorySplit split_on_memory_disk(testing::MemoryDisk& disk, std::size_t run) {
    MemorySplit result;
    ChannelTable channels(disk);
    testing::CountingView view;
    testing::FakeStreams streams;
    TextScreen screen(view, streams);
    screen.start();
    SplitState state;
    state.odd_name = "ODD.TXT";
    state.even_name = "EVEN.TXT";
    open_channel(channels, "IN.TXT", 1);
    open_output_channel(channels, "ODD.TXT", 2);
    open_output_channel(channels, "EVEN.TXT", 3);
    try {
        route_pages(
            state, channels, screen, [&](Location at) { result.last_call = at; }, run);
    } catch (const RunTimeError& error) {
        result.failure = error;
    }
    EXPECT_EQ(testing::raised([&] { close_all_channels(channels); }), 0);
    return result;
}

// The split stops at the first byte that cannot be stored: every byte routed
// before it is in its file, none routed after it is in either, the failure is
// 61 at that byte's own write, and closing the files reports nothing more.
// Over random pages, random amounts of room and random limits, with both
// outputs on one file system and on two, and on file systems that take no
// room ahead; a quota runs out in the middle of a run's writes.
TEST(FullDisk, TheSplitStopsAtTheFirstByteThatCannotBeStored) {
    std::mt19937 random(20);
    const Stop stops[] = {Stop::no_space_on_one, Stop::no_space_on_each, Stop::size_limit,
                          Stop::quota};
    const char* stop_names[] = {"no space, one file system", "no space, two file systems",
                                "file size limit", "quota"};
    // Rounds 45 to 59 on a file system that takes no room ahead, 60 to 89 on
    // one that also refuses a write of which only a part fits (ext2), and
    // the last with quotas too.
    for (int round = 0; round < 100; ++round) {
        const Stop stop = stops[round < 60 ? round % 3 : round % 4];
        const bool no_room_ahead = round >= 45 && round < 90;
        const bool whole_writes = round >= 60 && round < 90;
        const std::string input = random_pages(random, 600 * 1024 + random() % (900 * 1024));
        // Room from none at all to more than the whole input needs, with
        // or without the margin that the bulk writes ask for.
        const std::uint64_t bytes = round % 9 == 8 ? input.size() + random() % (4 << 20)
                                                   : random() % (input.size() * 3 / 4);
        const std::size_t run = std::size_t{16 * 1024} << (random() % 7); // 16 KiB to 1 MiB
        SCOPED_TRACE(std::string(stop_names[static_cast<int>(stop)]) +
                     (no_room_ahead ? ", no room ahead" : "") +
                     (whole_writes ? ", whole writes" : "") + ", " + std::to_string(bytes) +
                     " bytes, input " + std::to_string(input.size()) + ", run " +
                     std::to_string(run));
        testing::TempDir dir(true);
        dir.write_file("in.txt", input);
        dir.write_file("odd.txt", "");
        dir.write_file("even.txt", "");
        testing::MemoryDisk disk;
        if (no_room_ahead) disk.take_no_room_ahead();
        if (whole_writes) disk.refuse_whole_writes();
        if (stop == Stop::size_limit) {
            disk.set_file_size_limit(bytes);
        } else if (stop == Stop::quota) {
            disk.set_quota(bytes);
        } else {
            disk.set_free_bytes(bytes, 0);
            if (stop == Stop::no_space_on_each) {
                disk.put_on_file_system(dir / "even.txt", 1);
                disk.set_free_bytes(bytes, 1);
            }
        }
        const auto [failure, last_call] = split_on_memory_disk(disk, run);
        const ByteByByte expected = copy_byte_by_byte(input, stop, bytes);
        EXPECT_TRUE(disk.content(dir / "odd.txt") == expected.outputs[0])
            << disk.content(dir / "odd.txt").size() << " odd bytes, not "
            << expected.outputs[0].size();
        EXPECT_TRUE(disk.content(dir / "even.txt") == expected.outputs[1])
            << disk.content(dir / "even.txt").size() << " even bytes, not "
            << expected.outputs[1].size();
        ASSERT_EQ(failure.has_value(), expected.stopped_at.has_value());
        if (failure) {
            EXPECT_EQ(failure->code, err::disk_full);
            EXPECT_EQ(last_call.offset, *expected.stopped_at == 0 ? router_call::write_odd.offset
                                                                  : router_call::write_even.offset);
        }
    }
}

// On a file system that takes no room ahead and refuses writes that only
// partly fit (ext2), as on any other, each output takes writes of a quarter
// run or more, in order, each ending on an edge of that size where the
// pages are shared evenly; an output whose pages are few and short beside
// long ones of the other still takes few writes. Pages of every length.
TEST(FullDisk, EachOutputTakesLargeWritesEndingOnEdges) {
    std::mt19937 random(7);
    const std::size_t run = 64 * 1024;
    const std::size_t edge = run / 4;
    struct Case {
        const char* what;
        std::size_t odd_page; // length of each odd page, each even page
        std::size_t even_page;
        bool even;
    } cases[] = {
        {"pages of 10 bytes", 9, 9, true},
        {"pages of 100 bytes", 99, 99, true},
        {"pages of ~3 KB", 2999, 2999, true},
        {"form feeds alone", 0, 0, true},
        {"short odd pages beside long even ones", 9, 20000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string input;
        while (input.size() < 1300 * 1024) {
            input.append(c.odd_page, static_cast<char>('a' + random() % 26)) += '\f';
            input.append(c.even_page, static_cast<char>('a' + random() % 26)) += '\f';
        }
        testing::TempDir dir(true);
        dir.write_file("in.txt", input);
        dir.write_file("odd.txt", "");
        dir.write_file("even.txt", "");
        testing::MemoryDisk disk;
        disk.take_no_room_ahead();
        disk.refuse_whole_writes();
        EXPECT_FALSE(split_on_memory_disk(disk, run).failure.has_value());
        const ByteByByte expected = copy_byte_by_byte(input, Stop::no_space_on_one, input.size());
        const char* files[2] = {"odd.txt", "even.txt"};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(files[i]);
            EXPECT_TRUE(disk.content(dir / files[i]) == expected.outputs[i]);
            const auto writes = disk.writes_to(dir / files[i]);
            std::uint64_t at = 0;
            for (std::size_t w = 0; w < writes.size(); ++w) {
                EXPECT_EQ(writes[w].first, at) << "write " << w;
                at += writes[w].second;
                if (c.even && w + 1 < writes.size()) {
                    EXPECT_EQ(at % edge, 0u) << "write " << w;
                }
            }
            // Where one output's pages are few, its bytes go once its oldest
            // have waited for three runs of the input.
            const std::size_t most =
                expected.outputs[i].size() / edge + input.size() / (3 * edge) + 2;
            EXPECT_LE(writes.size(), most);
        }
    }
}

// Space that the split holds ahead of one output's writes never refuses the
// other's bytes: after a finished odd page, a long even one fills the disk to
// the byte that one-byte transfers reach. A split that ends with room to
// spare holds nothing past its files once they are closed.
TEST(FullDisk, SpaceHeldAheadForOneOutputGoesToTheOtherWhenTheDiskFills) {
    const std::string input = std::string(300 * 1024, 'o') + "\f" + std::string(2 << 20, 'e');
    for (const std::uint64_t free : {std::uint64_t{1} << 20, std::uint64_t{8} << 20}) {
        SCOPED_TRACE(std::to_string(free) + " bytes free");
        testing::TempDir dir(true);
        dir.write_file("in.txt", input);
        dir.write_file("odd.txt", "");
        dir.write_file("even.txt", "");
        testing::MemoryDisk disk;
        disk.set_free_bytes(free);
        const MemorySplit split = split_on_memory_disk(disk, 16 * 1024);
        const ByteByByte expected = copy_byte_by_byte(input, Stop::no_space_on_one, free);
        EXPECT_EQ(disk.content(dir / "odd.txt").size(), expected.outputs[0].size());
        EXPECT_EQ(disk.content(dir / "even.txt").size(), expected.outputs[1].size());
        EXPECT_EQ(split.failure.has_value(), expected.stopped_at.has_value());
        EXPECT_EQ(disk.free_bytes_of(0),
                  free - expected.outputs[0].size() - expected.outputs[1].size());
    }
}

// What a split on the host's own files leaves: the outputs' bytes, and the
// failure with the call it was noted at.
struct HostSplit {
    std::string outputs[2];
    int code = 0;
    Location last_call;
};

HostSplit split_on_host(const testing::TempDir& dir, const char* odd, const char* even,
                        const char* odd_file, const char* even_file) {
    HostSplit result;
    {
        ChannelTable channels;
        testing::CountingView view;
        testing::FakeStreams streams;
        TextScreen screen(view, streams);
        screen.start();
        SplitState state;
        open_channel(channels, "IN.TXT", 1);
        open_output_channel(channels, odd, 2);
        open_output_channel(channels, even, 3);
        try {
            route_pages(state, channels, screen, [&](Location at) { result.last_call = at; });
        } catch (const RunTimeError& error) {
            result.code = error.code;
        }
        if (testing::raised([&] { close_all_channels(channels); }) != 0) result.code = -1;
    }
    result.outputs[0] = dir.read_file(odd_file);
    result.outputs[1] = dir.read_file(even_file);
    return result;
}

// One-byte transfers to tmpfs file systems of `pages` pages of 4 KiB each: a
// byte that starts a page needs a page of its file system.
ByteByByte copy_to_tmpfs(const std::string& input, bool two_file_systems, std::size_t pages) {
    ByteByByte result;
    std::size_t used[2] = {0, 0};
    int output = 0;
    for (char byte : input) {
        std::string& out = result.outputs[output];
        std::size_t& taken = used[two_file_systems ? output : 0];
        if (out.size() % 4096 == 0) {
            if (taken == pages) {
                result.stopped_at = output;
                return result;
            }
            ++taken;
        }
        out += byte;
        if (byte == '\f') output = 1 - output;
    }
    return result;
}

std::string difference(const HostSplit& split, const ByteByByte& expected) {
    const Location stop_call =
        expected.stopped_at == 0 ? router_call::write_odd : router_call::write_even;
    const bool same = split.outputs[0] == expected.outputs[0] &&
                      split.outputs[1] == expected.outputs[1] &&
                      split.code == (expected.stopped_at ? err::disk_full : 0) &&
                      (!expected.stopped_at || split.last_call.offset == stop_call.offset);
    if (same) return "";
    return "split left " + std::to_string(split.outputs[0].size()) + " and " +
           std::to_string(split.outputs[1].size()) + " bytes, error " + std::to_string(split.code) +
           "; one-byte transfers " + std::to_string(expected.outputs[0].size()) + " and " +
           std::to_string(expected.outputs[1].size());
}

TEST(FullDisk, AFileSizeLimitOnTheHostStopsAtItsByte) {
    // 5,000 bytes for the odd output, then ten for the even one, under a
    // limit of 1,024 bytes: the ten never reach the even file.
    testing::TempDir dir(true);
    const std::string input = std::string(5000, 'A') + "\f" + std::string(10, 'B');
    dir.write_file("in.txt", input);
    HostSplit split;
    {
        testing::FileSizeLimit limit(1024);
        split = split_on_host(dir, "ODD.TXT", "EVEN.TXT", "odd.txt", "even.txt");
    }
    EXPECT_EQ(difference(split, copy_byte_by_byte(input, Stop::size_limit, 1024)), "");
    EXPECT_EQ(split.outputs[1], "");
}

// Twelve pages of 10,000 bytes to small tmpfs file systems: one of 64 KiB for
// both outputs, and one of 32 KiB for each; and to one of 8 MiB, which holds
// them all.
TEST(FullDisk, AFullTmpfsStopsAtTheFirstByteWithoutRoom) {
    testing::TempDir dir(true);
    std::string input;
    for (int page = 0; page < 12; ++page)
        input += std::string(10000, static_cast<char>('a' + page)) + "\f";
    dir.write_file("in.txt", input);
    const std::optional<std::string> report =
        testing::in_own_mounts([&]() -> std::optional<std::string> {
            struct Case {
                const char* what;
                bool two;
                std::size_t pages;
            } cases[] = {{"one file system", false, 16},
                         {"two file systems", true, 8},
                         {"room for all", false, 2048}};
            for (const Case& c : cases) {
                for (const char* disk : {"disk", "disk2"}) {
                    std::filesystem::create_directory(dir / disk);
                    const std::string size = "size=" + std::to_string(c.pages * 4096);
                    if ((c.two || disk == std::string("disk")) &&
                        mount("tmpfs", (dir / disk).c_str(), "tmpfs", 0, size.c_str()) != 0)
                        return std::nullopt;
                }
                const HostSplit split = split_on_host(
                    dir, "DISK\\ODD.TXT", c.two ? "DISK2\\EVEN.TXT" : "DISK\\EVEN.TXT",
                    "disk/odd.txt", c.two ? "disk2/even.txt" : "disk/even.txt");
                umount((dir / "disk").c_str());
                if (c.two) umount((dir / "disk2").c_str());
                const std::string found = difference(split, copy_to_tmpfs(input, c.two, c.pages));
                if (!found.empty()) return c.what + std::string(": ") + found;
            }
            return "";
        });
    if (!report) GTEST_SKIP() << "cannot mount a small file system here";
    EXPECT_EQ(*report, "");
}

// One-byte writes in the order of the input, to ODD.TXT and EVEN.TXT in
// `dir`, until the first that the file system refuses: what a split must
// leave on it.
ByteByByte write_byte_by_byte(const std::filesystem::path& dir, const std::string& input) {
    ByteByByte result;
    const int fds[2] = {::open((dir / "odd.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                        ::open((dir / "even.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
    int output = 0;
    for (char byte : input) {
        if (write(fds[output], &byte, 1) != 1) {
            result.stopped_at = output;
            break;
        }
        result.outputs[output] += byte;
        if (byte == '\f') output = 1 - output;
    }
    for (int fd : fds) ::close(fd);
    return result;
}

// A small ext2 image, which takes no room ahead and refuses a whole write of
// which a part would fit: a few random inputs split onto it stop where
// one-byte writes on a fresh image of the same size stop.
TEST(FullDisk, AFullExt2ImageStopsWhereOneByteWritesStop) {
    if (std::system("command -v mkfs.ext2 > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "no mkfs.ext2 (e2fsprogs)";
    testing::TempDir dir(true);
    std::mt19937 random(29);
    std::vector<std::string> inputs;
    for (int round = 0; round < 3; ++round) inputs.push_back(random_pages(random, 500 * 1024));
    dir.write_file("in.txt", "");
    std::filesystem::create_directory(dir / "disk");
    const std::string image = (dir / "ext2.img").string();
    const std::string mount_point = (dir / "disk").string();
    auto fresh_image = [&] {
        const std::string make = "mkfs.ext2 -q -F -m 0 -b 1024 " + image + " 400 > /dev/null 2>&1";
        const std::string attach = "mount -o loop " + image + " " + mount_point + " 2>/dev/null";
        return std::system(make.c_str()) == 0 && std::system(attach.c_str()) == 0;
    };
    const std::optional<std::string> report =
        testing::in_own_mounts([&]() -> std::optional<std::string> {
            for (std::size_t round = 0; round < inputs.size(); ++round) {
                const std::string& input = inputs[round];
                if (!fresh_image()) return std::nullopt;
                const ByteByByte expected = write_byte_by_byte(dir / "disk", input);
                umount(mount_point.c_str());
                if (!expected.stopped_at)
                    return "round " + std::to_string(round) + ": no full disk";
                if (!fresh_image()) return std::nullopt;
                dir.write_file("in.txt", input);
                const HostSplit split = split_on_host(dir, "DISK\\ODD.TXT", "DISK\\EVEN.TXT",
                                                      "disk/odd.txt", "disk/even.txt");
                umount(mount_point.c_str());
                const std::string found = difference(split, expected);
                if (!found.empty()) return "round " + std::to_string(round) + ": " + found;
            }
            return "";
        });
    if (!report) GTEST_SKIP() << "cannot mount a loop image here";
    EXPECT_EQ(*report, "");
}

} // namespace
} // namespace foliator
