#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace foliator {

// Where a block's bytes go by page: a page ends at a form feed, which stays
// with the page it ends, and pages take turns between the two outputs.
inline constexpr std::uint8_t form_feed = 12;

// The bytes of `in` that belong to the page under way: up to and with the
// first form feed, or all of them. Whether a form feed ends them tells
// whether the page ended.
inline std::size_t page_share(std::span<const std::uint8_t> in) {
    if (in.empty()) return 0;
    // A page of a form feed alone needs no search.
    if (in[0] == form_feed) return 1;
    const void* found = std::memchr(in.data(), form_feed, in.size());
    return found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - in.data()) + 1
                 : in.size();
}

// Each output's buffer needs this much room past the bytes it takes: the
// vector path stores whole 64-byte lanes.
inline constexpr std::size_t page_sort_slack = 64;

struct PageSort {
    std::size_t sizes[2] = {}; // the bytes appended to each output
    std::uint64_t form_feeds = 0;
};

// Appends the bytes of `in` to out[0] (pages of the first output) and out[1],
// starting with the page of output `page` (0 or 1), which it leaves at the
// output of the page under way after the block. Each out[i] holds room for
// in.size() + page_sort_slack bytes, or is null: that output's bytes are
// then counted and not kept.
PageSort sort_pages(std::span<const std::uint8_t> in, unsigned& page, std::uint8_t* const out[2]);

// The ways that sort_pages chooses between, for the tests: the scalar one
// runs anywhere, and costs least where the pages are long (a search and a
// copy each), so callers that know their pages are long take it; the vector
// ones (AVX-512 with VBMI2, or AVX2, each with carry-less multiply) return
// false and do nothing where the processor lacks them. The AVX2 one needs
// both outputs kept.
PageSort sort_pages_scalar(std::span<const std::uint8_t> in, unsigned& page,
                           std::uint8_t* const out[2]);
bool sort_pages_vector(std::span<const std::uint8_t> in, unsigned& page, std::uint8_t* const out[2],
                       PageSort& sorted);
bool sort_pages_avx2(std::span<const std::uint8_t> in, unsigned& page, std::uint8_t* const out[2],
                     PageSort& sorted);

} // namespace foliator
