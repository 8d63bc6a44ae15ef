#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foliator {

// The PC character set: every one of the 256 codes has a glyph, the control
// codes 1 to 31 and 127 included (1 is a smiling face, 127 a house).
char32_t cp437_to_unicode(std::uint8_t code);

// The code of a typed character, if the PC set has it. Only the printable
// codes are reachable this way: a pasted bullet or note sign must not turn
// into the bell or Enter, so the glyphs of the control codes give nothing.
std::optional<std::uint8_t> unicode_to_cp437(char32_t character);

// The nearest ASCII character, for terminals that cannot show Unicode.
char cp437_to_ascii(std::uint8_t code);

// The glyph of a code as the bytes a terminal is sent: UTF-8, or ASCII.
void append_glyph(std::string& out, std::uint8_t code, bool unicode);

// The code from 128 to 255 whose glyph this is, exactly (no look-alikes).
std::optional<std::uint8_t> cp437_high_code(char32_t character);

// Code page 437 bytes as UTF-8; bytes below 128 stay as they are.
std::string utf8_from_cp437(std::string_view cp437);

// A character of UTF-8 text that code page 437 does not have, or bytes that
// form no UTF-8 character (each malformed run stands for one character).
inline constexpr int no_cp437 = -1;

// The characters of UTF-8 text (a host name) as code page 437 bytes (0 to
// 255) or no_cp437, one value per character. Every code point below 128 is
// its own byte, controls included.
std::vector<int> cp437_characters(std::string_view utf8_text);

} // namespace foliator
