#include "app/page_router.h"
#include "console/text_screen.h"
#include "runtime/file_channels.h"
#include "support/fakes.h"
#include "support/memory_disk.h"
#include "support/temp_dir.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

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

enum class Stop { no_space_on_one, no_space_on_each, size_limit };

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

// The split stops at the first byte that cannot be stored: every byte routed
// before it is in its file, none routed after it is in either, the failure is
// 61 at that byte's own write, and closing the files reports nothing more.
// Over random pages, random amounts of room and random limits, with both
// outputs on one file system and on two; while the disks hold room for the
// rest of the input the pages go in bulk, and from then on through the caches.
TEST(FullDisk, TheSplitStopsAtTheFirstByteThatCannotBeStored) {
    std::mt19937 random(20);
    const Stop stops[] = {Stop::no_space_on_one, Stop::no_space_on_each, Stop::size_limit};
    const char* stop_names[] = {"no space, one file system", "no space, two file systems",
                                "file size limit"};
    for (int round = 0; round < 45; ++round) {
        const Stop stop = stops[round % 3];
        const std::string input = random_pages(random, 600 * 1024 + random() % (900 * 1024));
        // Room from none at all to more than the whole input needs, with
        // or without the margin that the bulk writes ask for.
        const std::uint64_t bytes = round % 9 == 8 ? input.size() + random() % (4 << 20)
                                                   : random() % (input.size() * 3 / 4);
        const std::size_t run = std::size_t{16 * 1024} << (random() % 7); // 16 KiB to 1 MiB
        SCOPED_TRACE(std::string(stop_names[round % 3]) + ", " + std::to_string(bytes) +
                     " bytes, input " + std::to_string(input.size()) + ", run " +
                     std::to_string(run));
        testing::TempDir dir(true);
        dir.write_file("in.txt", input);
        dir.write_file("odd.txt", "");
        dir.write_file("even.txt", "");
        testing::MemoryDisk disk;
        if (stop == Stop::size_limit) {
            disk.set_file_size_limit(bytes);
        } else {
            disk.set_free_bytes(bytes, 0);
            if (stop == Stop::no_space_on_each) {
                disk.put_on_file_system(dir / "even.txt", 1);
                disk.set_free_bytes(bytes, 1);
            }
        }
        std::optional<RunTimeError> failure;
        Location last_call;
        {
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
                    state, channels, screen, [&](Location at) { last_call = at; }, run);
            } catch (const RunTimeError& error) {
                failure = error;
            }
            EXPECT_EQ(testing::raised([&] { close_all_channels(channels); }), 0);
        }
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

} // namespace
} // namespace foliator
