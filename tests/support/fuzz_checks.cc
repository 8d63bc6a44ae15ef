/*
 * Renders bytes as quoted ASCII: printable ones stay, while quotes, backslashes and the rest
 * become hex codes, so a line feed reads \x0A.
 */
#include "support/fuzz_checks.h"

#include <cstdio>

namespace foliator::testing {

std::string escaped(std::string_view bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c >= 32 && c < 127 && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
        }
    }
    return out + "\"";
}

} // namespace foliator::testing
