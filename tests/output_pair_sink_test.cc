#include "runtime/file_channels.h"
#include "runtime/output_pair_sink.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace foliator {
namespace {

constexpr Location write_odd{1, 1};
constexpr Location write_even{1, 2};

// Checks, as each segment is told, that its bytes are already in: its
// output's channel has moved past them.
struct TellingOrder final : PagesTaken {
    ChannelTable& channels;
    std::vector<const std::uint8_t*> told;
    std::uint64_t written[2] = {0, 0};
    explicit TellingOrder(ChannelTable& table) : channels(table) {}

    void taken(std::span<const PageSegment> segments) override {
        for (const PageSegment& segment : segments) {
            told.push_back(segment.bytes.data());
            written[index(segment.output)] += segment.bytes.size();
            EXPECT_GE(channels.find(segment.output == PageOutput::odd ? 2 : 3)->position,
                      written[index(segment.output)]);
        }
    }
};

// The file(s) as writing each segment at once at its channel's position
// leaves them: one string per host file.
std::vector<std::string> written_at_once(const std::vector<PageSegment>& segments, bool one_file) {
    std::vector<std::string> files(one_file ? 1 : 2);
    std::size_t position[2] = {0, 0};
    for (const PageSegment& segment : segments) {
        const std::size_t out = index(segment.output);
        std::string& file = files[one_file ? 0 : out];
        const std::string bytes(segment.bytes.begin(), segment.bytes.end());
        if (file.size() < position[out] + bytes.size()) file.resize(position[out] + bytes.size());
        file.replace(position[out], bytes.size(), bytes);
        position[out] += bytes.size();
    }
    return files;
}

// The sink leaves what writing each segment at once would, and tells every
// segment once, in its order, after its bytes are in: with the outputs apart
// (the gathered path on the writing thread) and on one file (the caches),
// over runs short and long, with pages within a run and across runs, and with
// tiny pages (form feeds alone among them), more than a batch copies together.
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
        const char* even_name;
        std::size_t run;
        const std::string& input;
    } cases[] = {
        {"outputs apart, short runs", "EVEN.TXT", 700, long_pages},
        {"outputs apart, long runs", "EVEN.TXT", 256 * 1024, long_pages},
        {"one file for both, short runs", "ODD.TXT", 700, long_pages},
        {"one file for both, long runs", "ODD.TXT", 256 * 1024, long_pages},
        {"outputs apart, tiny pages", "EVEN.TXT", 256 * 1024, tiny_pages},
        {"one file for both, tiny pages", "ODD.TXT", 256 * 1024, tiny_pages},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string& input = c.input;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(input.data());
        testing::TempDir dir(true);
        dir.write_file("in.txt", input);
        ChannelTable channels;
        open_channel(channels, "IN.TXT", 1);
        open_output_channel(channels, "ODD.TXT", 2);
        open_output_channel(channels, c.even_name, 3);
        const NoteCall ignore = [](Location) {};
        CallNotes notes(ignore);
        TellingOrder pages(channels);
        std::vector<PageSegment> put;
        {
            OutputPairSink sink(channels, {1, 2, 3, write_odd, write_even}, notes, pages, c.run);
            PageOutput output = PageOutput::odd;
            for (std::size_t at = 0; at < input.size(); at += c.run) {
                // The input's own channel moves as reading it would.
                const std::size_t count = get_run(channels, 1, sink.next_run());
                sink.start_run(count);
                std::size_t from = at;
                while (from < at + count) {
                    const void* ff = std::memchr(bytes + from, '\f', at + count - from);
                    const std::size_t end = ff ? static_cast<std::size_t>(
                                                     static_cast<const std::uint8_t*>(ff) - bytes) +
                                                     1
                                               : at + count;
                    put.push_back(
                        {{bytes + from, end - from}, output, ff != nullptr, bytes[end - 1]});
                    sink.put(put.back());
                    if (ff) output = other(output);
                    from = end;
                }
            }
            sink.take_in();
            sink.cut_stale_tails();
        }
        close_all_channels(channels);
        std::vector<const std::uint8_t*> expected_order;
        for (const PageSegment& segment : put) expected_order.push_back(segment.bytes.data());
        EXPECT_TRUE(pages.told == expected_order);
        const bool one_file = std::string(c.even_name) == "ODD.TXT";
        const std::vector<std::string> expected = written_at_once(put, one_file);
        EXPECT_EQ(dir.read_file("odd.txt"), expected[0]);
        if (!one_file) {
            EXPECT_EQ(dir.read_file("even.txt"), expected[1]);
        }
    }
}

} // namespace
} // namespace foliator
