#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace foliator {

// Where a block's bytes go by page: a page ends at a form feed, which stays
// with the page it ends, and pages take turns between the two outputs.
inline constexpr std::uint8_t form_feed = 12;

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
// in.size() + page_sort_slack bytes.
PageSort sort_pages(std::span<const std::uint8_t> in, unsigned& page, std::uint8_t* const out[2]);

// The ways that sort_pages chooses between, for the tests: the scalar one
// runs anywhere; the vector ones (AVX-512 with VBMI2, or AVX2, each with
// carry-less multiply) return false and do nothing where the processor lacks
// them.
PageSort sort_pages_scalar(std::span<const std::uint8_t> in, unsigned& page,
                           std::uint8_t* const out[2]);
bool sort_pages_vector(std::span<const std::uint8_t> in, unsigned& page, std::uint8_t* const out[2],
                       PageSort& sorted);
bool sort_pages_avx2(std::span<const std::uint8_t> in, unsigned& page, std::uint8_t* const out[2],
                     PageSort& sorted);

} // namespace foliator
