#pragma once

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

} // namespace foliator
