/*
 * Translates between code page 437 bytes and Unicode, with an ASCII substitute for each code.
 * Codes 32 to 126 map to themselves; the others are looked up in a low table for 0 to 31 and a
 * high one starting at 127. The reverse direction searches the high table, and typed characters
 * get a further try among look-alikes. Drawing a cell shows control codes as glyphs, while
 * converting text keeps bytes below 128 as they are.
 */
#include "platform/text/cp437.h"

#include "platform/text/utf8.h"

#include <algorithm>
#include <array>
#include <utility>

namespace foliator {

namespace {

// Codes 0 to 31, then 127 to 255; 32 to 126 are ASCII itself.
constexpr std::array<char32_t, 32> low_glyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Indexed by code minus 127, so code 128 is entry 1, U+00C7. An entry added or dropped would shift
// every code after it.
constexpr std::array<char32_t, 129> high_glyphs = {
    0x2302,                                                         // 127
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // 160
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // 176
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // 192
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // 208
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // 224
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // 240
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Same layout as the glyph tables above.
constexpr char low_ascii[] = " ooooooo*oOmfdd*><|!PS-|^v><L-^v";
// One character for each code, so that a cell drawn in ASCII still takes one column: 196, a
// horizontal line, is entry 69, a minus sign.
constexpr char high_ascii[] = "^"
                              "CueaaaaceeeiiiAA"  // 128
                              "EaAooouuyOUcLYPf"  // 144
                              "aiounNao?--%%!<>"  // 160
                              "###|++++++|+++++"  // 176
                              "++++-++++++++=++"  // 192
                              "+++++++++++#####"  // 208
                              "aBGpSsutFTOd8fen"  // 224
                              "=+><()/~o..vn2# "; // 240
// 32 and 129 characters, each with the closing zero. A substitute lost or doubled in an edit stops
// the build here.
static_assert(sizeof(low_ascii) == 33 && sizeof(high_ascii) == 130);

// Characters typed as look-alikes of PC glyphs.
constexpr std::pair<char32_t, std::uint8_t> look_alikes[] = {
    {0x03B2, 0xE1}, // Greek beta for the sharp s that stands for it
    {0x03BC, 0xE6}, // Greek mu for the micro sign
    {0x2126, 0xEA}, // ohm sign
    {0x2211, 0xE4}, // n-ary sum
    {0x2208, 0xEE}, // element of
};

} // namespace

char32_t cp437_to_unicode(std::uint8_t code) {
    if (code < 32) return low_glyphs[code];
    if (code < 127) return code;
    return high_glyphs[code - 127];
}

// The search starts at 128, which leaves out the house at 127. U+00E9 is found at entry 3 and
// gives 130.
std::optional<std::uint8_t> cp437_high_code(char32_t character) {
    for (int code = 128; code < 256; ++code)
        if (high_glyphs[code - 127] == character) return static_cast<std::uint8_t>(code);
    return std::nullopt;
}

std::optional<std::uint8_t> unicode_to_cp437(char32_t character) {
    if (character >= 32 && character < 127) return static_cast<std::uint8_t>(character);
    // The house is the one control-code glyph that maps back to its code. The low table is not
    // searched, so a bullet, U+2022, passes every test below and gives nothing.
    if (character == high_glyphs[0]) return 127;
    if (auto code = cp437_high_code(character)) return code;
    // Tried last, so an exact glyph wins over a look-alike. Greek beta, U+03B2, has no entry in
    // the high table and gives 225 here.
    for (auto [alike, code] : look_alikes)
        if (alike == character) return code;
    return std::nullopt;
}

char cp437_to_ascii(std::uint8_t code) {
    if (code < 32) return low_ascii[code];
    if (code < 127) return static_cast<char>(code);
    return high_ascii[code - 127];
}

void append_glyph(std::string& out, std::uint8_t code, bool unicode) {
    // These codes are the same in both forms and skip the tables. Control codes do not reach the
    // output raw: 10 becomes its glyph or an asterisk, never a line feed.
    if (code >= 32 && code < 127) {
        out.push_back(static_cast<char>(code));
    } else if (unicode) {
        utf8::append(out, cp437_to_unicode(code));
    } else {
        out.push_back(cp437_to_ascii(code));
    }
}

std::string utf8_from_cp437(std::string_view cp437) {
    std::string out;
    // A first guess only: a byte above 127 becomes two or three bytes of UTF-8, and the string
    // then grows.
    out.reserve(cp437.size());
    for (char c : cp437) {
        const auto byte = static_cast<std::uint8_t>(c);
        // Unlike a drawn cell, 10 stays a line feed and 127 stays DEL. Byte 130 becomes U+00E9.
        utf8::append(out, byte < 128 ? byte : cp437_to_unicode(byte));
    }
    return out;
}

std::vector<int> cp437_characters(std::string_view utf8_text) {
    std::vector<int> characters;
    characters.reserve(utf8_text.size()); // no more characters than bytes
    std::size_t at = 0;
    while (at < utf8_text.size()) {
        // Look-alikes are not used here, so a Greek beta gives no_cp437 although typing it gives
        // 225. An accented e followed by a line feed gives 130, 10.
        const utf8::Decoded decoded = utf8::decode(utf8_text.substr(at));
        int code = no_cp437;
        if (decoded.kind == utf8::Decoded::Kind::character) {
            // Which controls a name may hold is the DOS names' rule, not the code page's.
            if (decoded.character < 128)
                code = static_cast<int>(decoded.character);
            else if (const auto high = cp437_high_code(decoded.character))
                code = *high;
        }
        characters.push_back(code);
        // The loop ends only because the decoder takes at least one byte from text that is not
        // empty, malformed or not.
        at += decoded.length;
    }
    return characters;
}

} // namespace foliator
