#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace foliator {

// Upper case as names and answers fold it: the ASCII letters only; bytes of
// code page 437 above 127 stay as they are.
constexpr char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string ascii_upper(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) c = ascii_upper(c);
    return folded;
}

// Whether a byte of `bytes` lies below 32, eight at a time (the last eight
// may overlap the ones before): the texts of a split's progress rows hold
// none, and they are looked at for every page.
inline bool has_control_byte(std::string_view bytes) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    auto below_32 = [&](std::size_t at) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        return ((word - ones * 32) & ~word & ones * 0x80) != 0;
    };
    if (bytes.size() < 8) {
        for (char c : bytes)
            if (static_cast<std::uint8_t>(c) < 32) return true;
        return false;
    }
    for (std::size_t at = 0; at + 8 < bytes.size(); at += 8)
        if (below_32(at)) return true;
    return below_32(bytes.size() - 8);
}

} // namespace foliator
