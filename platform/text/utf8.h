#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace foliator::utf8 {

void append(std::string& out, char32_t character);

// One character from the start of a byte string that is not empty.
struct Decoded {
    enum class Kind {
        character,  // `character` holds it
        malformed,  // the first `length` bytes form no character
        incomplete, // a well-begun character that the bytes end inside
    };
    Kind kind = Kind::malformed;
    std::size_t length = 1; // bytes taken
    char32_t character = 0;
};
// A byte that cannot begin a character is malformed alone; a character broken
// by a byte that cannot continue it ends before that byte, which starts anew.
// Overlong forms, surrogates and values past U+10FFFF are malformed.
Decoded decode(std::string_view bytes);

} // namespace foliator::utf8
