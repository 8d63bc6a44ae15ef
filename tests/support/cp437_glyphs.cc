/*
 * Maps code page 437 bytes to Unicode and back. Two tables cover the ends of the byte range, and
 * the ASCII between them is computed. The reverse direction has no table of its own: it searches
 * the forward mapping, so a change to a glyph takes effect both ways.
 */
#include "support/cp437_glyphs.h"

#include <array>

namespace foliator::testing {

namespace {

// Bytes 0 to 31 and 127 are the pictures that the PC display shows for them;
// 0 is blank and 255 a non-breaking space.
constexpr std::array<char32_t, 32> low_glyphs = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',
};

// Indexed by byte minus 128, so the order matters: byte 196 is entry 68, U+2500.
constexpr std::array<char32_t, 128> high_glyphs = {
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u00A0',
};

} // namespace

char32_t cp437_glyph(std::uint8_t byte) {
    if (byte < 32) return low_glyphs[byte];
    // Must come before the ASCII case below, which would return 127 itself instead of a picture.
    if (byte == 127) return U'\u2302';
    if (byte < 128) return byte;
    return high_glyphs[byte - 128];
}

std::optional<std::uint8_t> cp437_byte(char32_t glyph) {
    // Byte 0 also shows as a space and the search runs upwards, so without this line a space would
    // give 0 rather than 32. A glyph of 0 is in neither table and would find nothing.
    if (glyph == 0 || glyph == U' ') return ' ';
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the
    // loop.
    for (int byte = 0; byte < 256; ++byte)
        if (cp437_glyph(static_cast<std::uint8_t>(byte)) == glyph)
            return static_cast<std::uint8_t>(byte);
    // Reached by a glyph outside the code page, such as U+20AC, and by control characters: 10 is
    // not found, since byte 10 maps to U+25D9.
    return std::nullopt;
}

} // namespace foliator::testing
