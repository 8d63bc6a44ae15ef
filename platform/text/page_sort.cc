#include "platform/text/page_sort.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define FOLIATOR_PAGE_SORT_VECTOR 1
#endif

namespace foliator {

PageSort sort_pages_scalar(std::span<const std::uint8_t> in, unsigned& page,
                           std::uint8_t* const out[2]) {
    PageSort sorted;
    while (!in.empty()) {
        const std::size_t length = page_share(in);
        if (out[page]) std::memcpy(out[page] + sorted.sizes[page], in.data(), length);
        sorted.sizes[page] += length;
        if (in[length - 1] == form_feed) {
            page ^= 1;
            ++sorted.form_feeds;
        }
        in = in.subspan(length);
    }
    return sorted;
}

#ifdef FOLIATOR_PAGE_SORT_VECTOR

namespace {

// Each 64-byte lane: the form feeds' bits; where at most three pages end in
// it, each page's run copied whole to its output; else their prefix XOR by
// one carry-less multiply (the page parity of every byte, as simdjson finds
// the inside of strings from its quote bits), and each parity's bytes
// compressed together. An output that is not kept only counts its bytes.
template <bool keep_first, bool keep_second>
__attribute__((target("avx512f,avx512bw,avx512vbmi2,pclmul,popcnt"))) PageSort
sort_lanes(std::span<const std::uint8_t> in, unsigned& page, std::uint8_t* const out[2]) {
    PageSort sorted;
    std::size_t sizes[2] = {0, 0};
    const __m512i feeds = _mm512_set1_epi8(static_cast<char>(form_feed));
    const __m128i ones = _mm_set1_epi64x(-1);
    std::uint64_t flip = page ? ~std::uint64_t{0} : 0; // all ones while output 1 has the page
    const std::uint8_t* p = in.data();
    std::size_t left = in.size();
    while (left > 0) {
        const std::size_t step = std::min<std::size_t>(left, 64);
        const std::uint64_t whole = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
        const __m512i lane = _mm512_maskz_loadu_epi8(whole, p);
        const std::uint64_t marks = _mm512_cmpeq_epi8_mask(lane, feeds) & whole;
        const auto count = static_cast<std::size_t>(_mm_popcnt_u64(marks));
        sorted.form_feeds += count;
        if (count <= 3 && left >= 128) {
            // A few pages end here: copying their runs whole costs less than
            // compressing (the lane after this one is there to be read past
            // the end of a run).
            std::size_t from = 0;
            std::size_t output = flip & 1;
            for (std::uint64_t rest = marks;; rest &= rest - 1) {
                const std::size_t end =
                    rest ? static_cast<std::size_t>(__builtin_ctzll(rest)) + 1 : 64;
                if (output == 0 ? keep_first : keep_second)
                    _mm512_storeu_si512(out[output] + sizes[output], _mm512_loadu_si512(p + from));
                sizes[output] += end - from;
                if (!rest) break;
                output ^= 1;
                from = end;
            }
            if (count & 1) flip = ~flip;
        } else {
            const auto inclusive = static_cast<std::uint64_t>(_mm_cvtsi128_si64(
                _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(marks)), ones, 0)));
            // A byte's page counts the form feeds before it, not its own.
            const std::uint64_t second = (inclusive ^ marks ^ flip) & whole;
            const std::uint64_t first = ~second & whole;
            if (keep_first)
                _mm512_storeu_si512(out[0] + sizes[0], _mm512_maskz_compress_epi8(first, lane));
            if (keep_second)
                _mm512_storeu_si512(out[1] + sizes[1], _mm512_maskz_compress_epi8(second, lane));
            sizes[0] += _mm_popcnt_u64(first);
            sizes[1] += _mm_popcnt_u64(second);
            // The last bit of the prefix XOR is the lane's own parity.
            flip ^= std::uint64_t{0} - (inclusive >> 63);
        }
        p += step;
        left -= step;
    }
    page = static_cast<unsigned>(flip & 1);
    sorted.sizes[0] = sizes[0];
    sorted.sizes[1] = sizes[1];
    return sorted;
}

bool has_vector_path() {
    static const bool has = __builtin_cpu_supports("avx512f") &&
                            __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi2") &&
                            __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("popcnt");
    return has;
}

} // namespace

bool sort_pages_vector(std::span<const std::uint8_t> in, unsigned& page, std::uint8_t* const out[2],
                       PageSort& sorted) {
    if (!has_vector_path()) return false;
    if (out[0] && out[1])
        sorted = sort_lanes<true, true>(in, page, out);
    else if (out[0])
        sorted = sort_lanes<true, false>(in, page, out);
    else if (out[1])
        sorted = sort_lanes<false, true>(in, page, out);
    else
        sorted = sort_lanes<false, false>(in, page, out);
    return true;
}

#else

bool sort_pages_vector(std::span<const std::uint8_t>, unsigned&, std::uint8_t* const[2],
                       PageSort&) {
    return false;
}

#endif

PageSort sort_pages(std::span<const std::uint8_t> in, unsigned& page, std::uint8_t* const out[2]) {
    PageSort sorted;
    if (sort_pages_vector(in, page, out, sorted)) return sorted;
    // The AVX2 path keeps both outputs; counting alone is memchr's.
    if (out[0] && out[1] && sort_pages_avx2(in, page, out, sorted)) return sorted;
    return sort_pages_scalar(in, page, out);
}

} // namespace foliator
