/*
 * Writes a character as UTF-8 and reads one back from the start of a byte string. append chooses
 * the length by the size of the value alone and expects a valid character. decode takes the length
 * from the lead byte, gathers six bits from each following byte, and judges the value once it is
 * complete.
 */
#include "platform/text/utf8.h"

#include <cstdint>

namespace foliator::utf8 {
namespace {

// The length of the character that a lead byte begins; 0 for a byte that
// begins none (a continuation byte, an overlong two-byte lead, F5 to FF).
std::size_t length_of(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

} // namespace

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // 0x2302 goes out as E2 8C 82: its top 4 bits, then 6 and 6.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

Decoded decode(std::string_view bytes) {
    const auto lead = static_cast<std::uint8_t>(bytes[0]);
    const std::size_t length = length_of(lead);
    if (length == 0) return {Decoded::Kind::malformed, 1, 0};
    if (length == 1) return {Decoded::Kind::character, 1, lead};
    // Keeps only the lead's value bits: the mask is 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4.
    char32_t character = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= bytes.size()) return {Decoded::Kind::incomplete, bytes.size(), 0};
        const auto next = static_cast<std::uint8_t>(bytes[i]);
        // The length leaves out the offending byte: E2 41 is malformed with length 1, and 41 is
        // read next.
        if ((next & 0xC0) != 0x80) return {Decoded::Kind::malformed, i, 0};
        character = (character << 6) | (next & 0x3F);
    }
    // Indexed by length. E0 80 80 gives 0, below the 0x800 that three bytes must reach, so it is
    // overlong.
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool valid = character >= smallest[length] && character <= 0x10FFFF &&
                       (character < 0xD800 || character > 0xDFFF);
    if (!valid) return {Decoded::Kind::malformed, length, 0};
    return {Decoded::Kind::character, length, character};
}

} // namespace foliator::utf8
