#include "platform/text/page_sort.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace foliator {
namespace {

struct Sorted {
    std::string out[2];
    std::uint64_t form_feeds = 0;
    unsigned page = 0;
    bool operator==(const Sorted&) const = default;
};

// One byte at a time, as the pages are defined.
Sorted model(const std::string& in, unsigned page) {
    Sorted sorted;
    for (char byte : in) {
        sorted.out[page] += byte;
        if (byte == '\f') {
            page ^= 1;
            ++sorted.form_feeds;
        }
    }
    sorted.page = page;
    return sorted;
}

enum class Path { scalar, vector, avx2, chosen };

// Sorts `in` placed at `offset` of a buffer, so that every alignment of the
// lanes is met, keeping the outputs that `keep` has bits for (1: the first,
// 2: the second), the others counted only; false when the path is not on
// this processor.
bool run(Path path, const std::string& in, std::size_t offset, unsigned page, Sorted& result,
         unsigned keep = 3) {
    std::vector<std::uint8_t> source(offset + in.size());
    std::copy(in.begin(), in.end(), source.begin() + static_cast<std::ptrdiff_t>(offset));
    const std::span<const std::uint8_t> block(source.data() + offset, in.size());
    std::vector<std::uint8_t> room[2];
    for (auto& r : room) r.assign(in.size() + page_sort_slack, 0xee);
    std::uint8_t* const out[2] = {keep & 1 ? room[0].data() : nullptr,
                                  keep & 2 ? room[1].data() : nullptr};
    PageSort sorted;
    switch (path) {
    case Path::scalar:
        sorted = sort_pages_scalar(block, page, out);
        break;
    case Path::vector:
        if (!sort_pages_vector(block, page, out, sorted)) return false;
        break;
    case Path::avx2:
        if (!sort_pages_avx2(block, page, out, sorted)) return false;
        break;
    case Path::chosen:
        sorted = sort_pages(block, page, out);
        break;
    }
    // An output counted only shows as that many bytes of 'x'.
    for (int i = 0; i < 2; ++i)
        if (out[i])
            result.out[i].assign(room[i].begin(),
                                 room[i].begin() + static_cast<std::ptrdiff_t>(sorted.sizes[i]));
        else
            result.out[i].assign(sorted.sizes[i], 'x');
    result.form_feeds = sorted.form_feeds;
    result.page = page;
    return true;
}

// Text of `length` bytes where a byte is a form feed with the given odds (in
// 1000), every other byte value among the rest.
std::string random_text(std::mt19937& random, std::size_t length, unsigned feeds_per_mille) {
    std::string text(length, 'x');
    for (char& c : text)
        c = random() % 1000 < feeds_per_mille ? '\f' : static_cast<char>(random() % 256);
    return text;
}

void expect_all_paths(const std::string& in, const std::string& what) {
    for (unsigned page : {0u, 1u}) {
        for (unsigned keep : {3u, 1u, 2u, 0u}) {
            Sorted expected = model(in, page);
            for (int i = 0; i < 2; ++i)
                if (!(keep >> i & 1)) expected.out[i].assign(expected.out[i].size(), 'x');
            for (std::size_t offset : {0, 1, 7, 31, 63}) {
                for (Path path : {Path::scalar, Path::vector, Path::avx2, Path::chosen}) {
                    // The AVX2 path keeps both outputs always.
                    if (path == Path::avx2 && keep != 3) continue;
                    Sorted got;
                    if (!run(path, in, offset, page, got, keep)) continue;
                    ASSERT_EQ(got, expected)
                        << what << ", path " << static_cast<int>(path) << ", offset " << offset
                        << ", page " << page << ", kept " << keep;
                }
            }
        }
    }
}

TEST(PageSort, EveryPathSortsAsByteByByteOnRandomText) {
    std::mt19937 random(7);
    // From no form feed to form feeds only, long and short.
    for (unsigned density : {0u, 1u, 30u, 100u, 500u, 900u, 1000u})
        for (std::size_t length : {0u, 1u, 5u, 4096u, 100003u})
            expect_all_paths(random_text(random, length, density),
                             "density " + std::to_string(density) + ", length " +
                                 std::to_string(length));
}

TEST(PageSort, FormFeedsOnEveryLaneEdge) {
    // Lengths around the 64-byte lanes, with a form feed at each place in
    // turn and also in the next lane's first byte.
    for (std::size_t length : {63u, 64u, 65u, 127u, 128u, 129u, 200u}) {
        for (std::size_t at = 0; at < length; ++at) {
            std::string in(length, 'a');
            in[at] = '\f';
            if (at + 64 < length) in[at + 64] = '\f';
            expect_all_paths(in, "length " + std::to_string(length) + ", feed at " +
                                     std::to_string(at));
        }
    }
}

TEST(PageSort, BlocksInTurnCarryThePageOn) {
    std::mt19937 random(11);
    const std::string text = random_text(random, 10000, 50);
    const Sorted expected = model(text, 0);
    for (std::size_t cut : {1u, 63u, 64u, 999u, 5000u}) {
        Sorted joined;
        unsigned page = 0;
        for (std::size_t from = 0; from < text.size(); from += cut) {
            Sorted part;
            run(Path::chosen, text.substr(from, cut), 0, page, part);
            page = part.page;
            for (int i = 0; i < 2; ++i) joined.out[i] += part.out[i];
            joined.form_feeds += part.form_feeds;
        }
        joined.page = page;
        EXPECT_EQ(joined, expected) << "blocks of " << cut;
    }
}

} // namespace
} // namespace foliator
