#include "platform/text/page_sort.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#define FOLIATOR_PAGE_SORT_AVX2 1
#endif

namespace foliator {

#ifdef FOLIATOR_PAGE_SORT_AVX2

namespace {

// For each mask of 8 bytes, the byte shuffle that gathers the bytes whose
// bits are set at the front, in order.
constexpr std::array<std::uint64_t, 256> gather_table = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::uint64_t shuffle = 0;
        unsigned taken = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (mask & (1u << bit)) shuffle |= std::uint64_t{bit} << (8 * taken++);
        }
        for (; taken < 8; ++taken) shuffle |= std::uint64_t{0x80} << (8 * taken);
        table[mask] = shuffle;
    }
    return table;
}();

__attribute__((target("avx2,pclmul,popcnt"))) inline std::uint8_t*
gather(const std::uint8_t* lane, std::uint64_t mask, std::uint8_t* to) {
    for (int group = 0; group < 8; ++group) {
        const auto bits = static_cast<std::uint8_t>(mask >> (8 * group));
        const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lane + 8 * group));
        const __m128i shuffle = _mm_cvtsi64_si128(static_cast<long long>(gather_table[bits]));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_shuffle_epi8(bytes, shuffle));
        to += _mm_popcnt_u32(bits);
    }
    return to;
}

// Up to 64 bytes from `from`, stored as two whole halves.
__attribute__((target("avx2,pclmul,popcnt"))) inline std::uint8_t*
copy_run(const std::uint8_t* from, std::size_t length, std::uint8_t* to) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)));
    if (length > 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32)));
    return to + length;
}

// The same sort as the AVX-512 lanes, for the many processors with AVX2 only:
// the form feeds' bits of 64 bytes, their prefix XOR by one carry-less
// multiply, and each parity's bytes gathered eight at a time.
__attribute__((target("avx2,pclmul,popcnt"))) PageSort
sort_lanes_avx2(std::span<const std::uint8_t> in, unsigned& page, std::uint8_t* const out[2]) {
    PageSort sorted;
    std::uint8_t* to[2] = {out[0], out[1]};
    const __m256i feeds = _mm256_set1_epi8(static_cast<char>(form_feed));
    const __m128i ones = _mm_set1_epi64x(-1);
    std::uint64_t flip = page ? ~std::uint64_t{0} : 0; // all ones while output 1 has the page
    const std::uint8_t* p = in.data();
    std::size_t left = in.size();
    for (; left >= 64; p += 64, left -= 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const std::uint64_t marks =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, feeds))) |
            std::uint64_t{
                static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, feeds)))}
                << 32;
        if (marks == 0) {
            std::uint8_t*& output = to[flip & 1];
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(output), low);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + 32), high);
            output += 64;
            continue;
        }
        const auto count = static_cast<unsigned>(_mm_popcnt_u64(marks));
        sorted.form_feeds += count;
        if (count <= 3 && left >= 128) {
            // A few pages end here: their runs cost less than gathering, and
            // the lane after this one is still there to be read past the end.
            std::size_t from = 0;
            std::uint64_t output = flip & 1;
            for (std::uint64_t rest = marks; rest != 0; rest &= rest - 1) {
                const auto end = static_cast<std::size_t>(__builtin_ctzll(rest)) + 1;
                to[output] = copy_run(p + from, end - from, to[output]);
                output ^= 1;
                from = end;
            }
            to[output] = copy_run(p + from, 64 - from, to[output]);
            if (count & 1) flip = ~flip;
            continue;
        }
        const auto inclusive = static_cast<std::uint64_t>(_mm_cvtsi128_si64(
            _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(marks)), ones, 0)));
        // A byte's page counts the form feeds before it, not its own.
        const std::uint64_t second = inclusive ^ marks ^ flip;
        to[0] = gather(p, ~second, to[0]);
        to[1] = gather(p, second, to[1]);
        if (count & 1) flip = ~flip;
    }
    page = static_cast<unsigned>(flip & 1);
    std::uint8_t* const rest[2] = {to[0], to[1]};
    const PageSort tail = sort_pages_scalar(std::span(p, left), page, rest);
    sorted.form_feeds += tail.form_feeds;
    for (int i = 0; i < 2; ++i)
        sorted.sizes[i] = static_cast<std::size_t>(to[i] - out[i]) + tail.sizes[i];
    return sorted;
}

bool has_avx2_path() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") &&
                            __builtin_cpu_supports("popcnt");
    return has;
}

} // namespace

bool sort_pages_avx2(std::span<const std::uint8_t> in, unsigned& page, std::uint8_t* const out[2],
                     PageSort& sorted) {
    if (!has_avx2_path()) return false;
    sorted = sort_lanes_avx2(in, page, out);
    return true;
}

#else

bool sort_pages_avx2(std::span<const std::uint8_t>, unsigned&, std::uint8_t* const[2], PageSort&) {
    return false;
}

#endif

} // namespace foliator
