#pragma once

#include "platform/text/utf8.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace foliator {

// The character set of the user's locale, as the terminal's keys, the
// screen's cells and redirected answers meet it: UTF-8, or a one-byte set such
// as ISO-8859-1, in which each byte above 127 is one character or none. A byte
// that the set does not know is read as UTF-8 where it forms a UTF-8
// character, so UTF-8 still arrives whole from a terminal in the C locale.
class LocaleCharset {
public:
    // UTF-8.
    LocaleCharset() = default;
    // A one-byte set, by the character of each byte from 128 up (none for a
    // byte that the set does not know).
    static LocaleCharset one_byte(const std::array<std::optional<char32_t>, 128>& high);
    // A set with ASCII alone, as the C locale has it.
    static LocaleCharset ascii();
    // The set of LC_CTYPE as the program's locale stands now. A set of
    // several bytes a character other than UTF-8 is taken as ASCII.
    static LocaleCharset of_locale();

    bool is_utf8() const { return utf8_; }

    // One character from the start of bytes that are not empty.
    utf8::Decoded decode(std::string_view bytes) const;
    // The terminal's bytes for a code page 437 cell: its glyph where the set
    // has it, else the nearest ASCII character.
    void append_glyph(std::string& out, std::uint8_t code) const;

    // Answers read as text: the code page 437 byte of a character of the set
    // that the code page has, taking `length` bytes; nothing where the first
    // byte is to be taken as it stands.
    struct Answer {
        std::uint8_t code = 0;
        std::size_t length = 0;
    };
    std::optional<Answer> answer_code(std::string_view bytes) const;

private:
    bool utf8_ = true;
    std::array<char32_t, 128> high_{};       // 0: a byte the set does not know
    std::array<std::uint8_t, 256> glyphs_{}; // the byte showing each code; 0: none
};

} // namespace foliator
