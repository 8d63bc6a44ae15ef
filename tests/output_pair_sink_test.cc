#include "runtime/file_channels.h"
#include "runtime/output_pair_sink.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace foliator {
namespace {

constexpr Location write_odd{1, 1};
constexpr Location write_even{1, 2};

// One page's share of a run, as the test cuts the input.
struct Segment {
    std::span<const std::uint8_t> bytes;
    PageOutput output;
    bool ends_page;
};

// Checks, as pages are told, that their bytes are already in: each output's
// channel has moved past them.
struct TellingOrder final : PagesTaken {
    ChannelTable& channels;
    const std::vector<Segment>& segments; // all the input's, in order
    std::uint64_t told = 0;               // pages
    std::size_t next = 0;                 // the first segment not told
    std::uint64_t written[2] = {0, 0};
    TellingOrder(ChannelTable& table, const std::vector<Segment>& all)
        : channels(table), segments(all) {}

    void pages_ended(std::uint64_t count) override {
        told += count;
        for (; count > 0; ++next) {
            ASSERT_LT(next, segments.size());
            const Segment& segment = segments[next];
            written[index(segment.output)] += segment.bytes.size();
            // A channel that a failure closed took its bytes before it went.
            if (const FileChannel* channel =
                    channels.find(segment.output == PageOutput::odd ? 2 : 3)) {
                EXPECT_GE(channel->position, written[index(segment.output)]);
            }
            if (segment.ends_page) --count;
        }
    }
};

// The file(s) as writing each segment at once at its channel's position
// leaves them: one string per host file.
std::vector<std::string> written_at_once(std::span<const Segment> segments, bool one_file) {
    std::vector<std::string> files(one_file ? 1 : 2);
    std::size_t position[2] = {0, 0};
    for (const Segment& segment : segments) {
        const std::size_t out = index(segment.output);
        std::string& file = files[one_file ? 0 : out];
        const std::string bytes(segment.bytes.begin(), segment.bytes.end());
        if (file.size() < position[out] + bytes.size()) file.resize(position[out] + bytes.size());
        file.replace(position[out], bytes.size(), bytes);
        position[out] += bytes.size();
    }
    return files;
}

// The input cut at its form feeds and at the ends of its runs, as the sink
// writes it page by page.
std::vector<Segment> segments_of(const std::string& input, std::size_t run) {
    std::vector<Segment> segments;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
    PageOutput output = PageOutput::odd;
    for (std::size_t at = 0; at < input.size(); at += run) {
        const std::size_t count = std::min(run, input.size() - at);
        std::size_t from = at;
        while (from < at + count) {
            const void* ff = std::memchr(bytes + from, '\f', at + count - from);
            const std::size_t end =
                ff ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - bytes) + 1
                   : at + count;
            segments.push_back({{bytes + from, end - from}, output, ff != nullptr});
            if (ff) output = other(output);
            from = end;
        }
    }
    return segments;
}

// Puts the input into the sink run by run, as the router does.
void put_input(OutputPairSink& sink, ChannelTable& channels) {
    PageOutput output = PageOutput::odd;
    for (;;) {
        // The input's own channel moves as reading it would.
        const std::size_t count = get_run(channels, 1, sink.run_buffer());
        if (count == 0) return sink.finish(output);
        sink.put(count, output);
    }
}

// The sink leaves what writing each segment at once would, and tells every
// page once, after its bytes are in: with the outputs apart (one write per
// output and run) and on one file (page by page through the caches), over
// runs short and long, with pages within a run and across runs, with tiny
// pages (form feeds alone among them), and with either output or both on
// \DEV\NULL.
TEST(OutputPairSinkTest, LeavesWhatWritingEachSegmentAtOnceWouldAndTellsItAfter) {
    std::mt19937 random(5);
    auto pages_of = [&](std::size_t size, auto length) {
        std::string text;
        while (text.size() < size) {
            text.append(length(), static_cast<char>('a' + random() % 26));
            text += '\f';
        }
        return text;
    };
    const std::string long_pages =
        pages_of(600 * 1024, [&] { return random() % 5 == 0 ? 70000 : random() % 900; });
    const std::string tiny_pages =
        pages_of(1200 * 1024, [&] { return random() % 3 == 0 ? 0 : random() % 80; });
    struct Case {
        const char* what;
        const char* odd_name;
        const char* even_name;
        std::size_t run;
        const std::string& input;
    } cases[] = {
        {"outputs apart, short runs", "ODD.TXT", "EVEN.TXT", 700, long_pages},
        {"outputs apart, long runs", "ODD.TXT", "EVEN.TXT", 256 * 1024, long_pages},
        {"one file for both, short runs", "ODD.TXT", "ODD.TXT", 700, long_pages},
        {"one file for both, long runs", "ODD.TXT", "ODD.TXT", 256 * 1024, long_pages},
        {"outputs apart, tiny pages", "ODD.TXT", "EVEN.TXT", 256 * 1024, tiny_pages},
        {"one file for both, tiny pages", "ODD.TXT", "ODD.TXT", 256 * 1024, tiny_pages},
        {"even pages thrown away", "ODD.TXT", "\\DEV\\NULL", 256 * 1024, long_pages},
        {"odd pages thrown away, tiny pages", "\\DEV\\NULL", "EVEN.TXT", 256 * 1024, tiny_pages},
        {"all thrown away", "\\DEV\\NULL", "\\DEV\\NULL", 700, long_pages},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& input = c.input;
        testing::TempDir dir(true);
        dir.write_file("in.txt", input);
        ChannelTable channels;
        open_channel(channels, "IN.TXT", 1);
        open_output_channel(channels, c.odd_name, 2);
        open_output_channel(channels, c.even_name, 3);
        const NoteCall notes = [](Location) {};
        const std::vector<Segment> put = segments_of(input, c.run);
        TellingOrder pages(channels, put);
        {
            OutputPairSink sink(channels, {1, 2, 3, write_odd, write_even}, notes, pages, c.run);
            mark_split_output(channels, 2, 1);
            mark_split_output(channels, 3, 1);
            put_input(sink, channels);
        }
        close_all_channels(channels);
        EXPECT_EQ(pages.told,
                  static_cast<std::uint64_t>(std::count(input.begin(), input.end(), '\f')));
        const bool one_file = std::string(c.even_name) == c.odd_name;
        const std::vector<std::string> expected = written_at_once(put, one_file);
        if (std::string(c.odd_name) == "ODD.TXT") {
            EXPECT_EQ(dir.read_file("odd.txt"), expected[0]);
        }
        if (std::string(c.even_name) == "EVEN.TXT") {
            EXPECT_EQ(dir.read_file("even.txt"), expected[1]);
        }
    }
}

// A device that refuses every byte (/dev/full) ends the split at its first
// segment, with 57 at its own write call, and a device whose channel reaches
// the position limit ends it at that byte, with 63, as writing each segment at
// once would: the other output holds, and the split has told, exactly the
// segments before it, also where that failure comes in the middle of a batch
// or after runs of the other output's pages. Either output, and beside a file
// or \DEV\NULL.
TEST(OutputPairSinkTest, AFullDeviceOrAPositionLimitEndsTheSplitAtItsByte) {
    std::string input(150000, 'a'); // the odd output's first page spans runs
    input += '\f';
    for (int page = 0; page < 400; ++page) input += std::string(page % 7 * 40, 'b') + '\f';
    struct Case {
        const char* odd_name;
        const char* even_name;
        std::uint64_t even_left; // bytes before the even channel's position limit, if any
    } cases[] = {
        {"ODD.TXT", "\\DEV\\FULL", 0},        {"\\DEV\\FULL", "EVEN.TXT", 0},
        {"\\DEV\\NULL", "\\DEV\\FULL", 0},    {"\\DEV\\FULL", "\\DEV\\NULL", 0},
        {"\\DEV\\FULL", "\\DEV\\FULL", 0},    {"ODD.TXT", "\\DEV\\NULL", 5000},
        {"\\DEV\\NULL", "\\DEV\\NULL", 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.odd_name) + " and " + c.even_name);
        testing::TempDir dir(true);
        dir.write_file("in.txt", input);
        ChannelTable channels;
        open_channel(channels, "IN.TXT", 1);
        open_output_channel(channels, c.odd_name, 2);
        open_output_channel(channels, c.even_name, 3);
        if (c.even_left) channels.find(3)->position = channel_position_limit - c.even_left;
        Location last_call;
        const NoteCall notes = [&](Location at) { last_call = at; };
        const std::vector<Segment> put = segments_of(input, 64 * 1024);
        TellingOrder pages(channels, put);
        int code = 0;
        try {
            OutputPairSink sink(channels, {1, 2, 3, write_odd, write_even}, notes, pages,
                                64 * 1024);
            put_input(sink, channels);
        } catch (const RunTimeError& error) {
            code = error.code;
        }
        close_all_channels(channels);
        const bool full[2] = {std::string(c.odd_name) == "\\DEV\\FULL",
                              std::string(c.even_name) == "\\DEV\\FULL"};
        std::size_t stop = 0;
        std::uint64_t even_bytes = 0;
        bool at_limit = false;
        for (; stop < put.size(); ++stop) {
            if (full[index(put[stop].output)]) break;
            if (put[stop].output == PageOutput::even) even_bytes += put[stop].bytes.size();
            if ((at_limit = c.even_left && even_bytes >= c.even_left)) break;
        }
        ASSERT_LT(stop, put.size());
        EXPECT_EQ(code, at_limit ? err::bad_record_number : err::device_io_error);
        EXPECT_EQ(last_call.offset,
                  (put[stop].output == PageOutput::odd ? write_odd : write_even).offset);
        std::uint64_t pages_before = 0;
        for (std::size_t i = 0; i < stop; ++i) pages_before += put[i].ends_page;
        EXPECT_EQ(pages.told, pages_before);
        const std::vector<std::string> expected =
            written_at_once(std::span(put).first(stop), false);
        if (std::string(c.odd_name) == "ODD.TXT") {
            EXPECT_TRUE(dir.read_file("odd.txt") == expected[0])
                << dir.read_file("odd.txt").size() << " odd bytes, not " << expected[0].size();
        }
        if (std::string(c.even_name) == "EVEN.TXT") {
            EXPECT_TRUE(dir.read_file("even.txt") == expected[1])
                << dir.read_file("even.txt").size() << " even bytes, not " << expected[1].size();
        }
    }
}

} // namespace
} // namespace foliator
