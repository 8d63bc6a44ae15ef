#include "platform/files/name_encoding.h"

#include <array>
#include <cstdint>

namespace foliator::name_encoding {
namespace {

// The characters of code page 437 from 128 to 255.
constexpr std::array<char32_t, 128> upper_half = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, //
};

int cp437_of(char32_t code_point) {
    if (code_point < 128) return static_cast<int>(code_point);
    for (std::size_t i = 0; i < upper_half.size(); ++i)
        if (upper_half[i] == code_point) return static_cast<int>(128 + i);
    return no_cp437;
}

// Decodes one UTF-8 character at `at`, moving past it; a malformed byte is
// taken alone and yields nothing.
bool decode(std::string_view utf8, std::size_t& at, char32_t& code_point) {
    const auto lead = static_cast<std::uint8_t>(utf8[at++]);
    if (lead < 0x80) {
        code_point = lead;
        return true;
    }
    int more = 0;
    if ((lead & 0xE0) == 0xC0)
        more = 1, code_point = lead & 0x1F;
    else if ((lead & 0xF0) == 0xE0)
        more = 2, code_point = lead & 0x0F;
    else if ((lead & 0xF8) == 0xF0)
        more = 3, code_point = lead & 0x07;
    else
        return false;
    if (at + more > utf8.size()) return false;
    for (int i = 0; i < more; ++i) {
        const auto next = static_cast<std::uint8_t>(utf8[at + i]);
        if ((next & 0xC0) != 0x80) return false;
        code_point = (code_point << 6) | (next & 0x3F);
    }
    at += more;
    static constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
    return code_point >= smallest[more];
}

void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

} // namespace

std::vector<int> cp437_characters(std::string_view utf8) {
    std::vector<int> characters;
    std::size_t at = 0;
    while (at < utf8.size()) {
        char32_t code_point = 0;
        characters.push_back(decode(utf8, at, code_point) ? cp437_of(code_point) : no_cp437);
    }
    return characters;
}

std::string utf8_from_cp437(std::string_view cp437) {
    std::string out;
    for (char c : cp437) {
        const auto byte = static_cast<std::uint8_t>(c);
        append_utf8(out, byte < 128 ? byte : upper_half[byte - 128]);
    }
    return out;
}

} // namespace foliator::name_encoding
