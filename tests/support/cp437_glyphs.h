#pragma once

#include <cstdint>
#include <optional>

namespace foliator::testing {

// The Unicode glyph that a terminal shows for each code page 437 byte, kept
// here apart from the program's own table so tests check it independently.
char32_t cp437_glyph(std::uint8_t byte);
// The byte whose glyph this is; a blank cell counts as the space.
std::optional<std::uint8_t> cp437_byte(char32_t glyph);

} // namespace foliator::testing
