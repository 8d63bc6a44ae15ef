#include "platform/files/name_encoding.h"

#include "platform/text/cp437.h"
#include "platform/text/utf8.h"

#include <cstdint>

namespace foliator::name_encoding {
namespace {

// Every code point below 128 is its own byte, controls included: which of
// them a name may hold is the DOS names' rule, not the encoding's.
int cp437_of(char32_t code_point) {
    if (code_point < 128) return static_cast<int>(code_point);
    const auto code = cp437_high_code(code_point);
    return code ? *code : no_cp437;
}

} // namespace

std::vector<int> cp437_characters(std::string_view host_name) {
    std::vector<int> characters;
    characters.reserve(host_name.size()); // no more characters than bytes
    std::size_t at = 0;
    while (at < host_name.size()) {
        const utf8::Decoded decoded = utf8::decode(host_name.substr(at));
        characters.push_back(decoded.kind == utf8::Decoded::Kind::character
                                 ? cp437_of(decoded.character)
                                 : no_cp437);
        at += decoded.length;
    }
    return characters;
}

std::string utf8_from_cp437(std::string_view cp437) {
    std::string out;
    for (char c : cp437) {
        const auto byte = static_cast<std::uint8_t>(c);
        utf8::append(out, byte < 128 ? byte : cp437_to_unicode(byte));
    }
    return out;
}

} // namespace foliator::name_encoding
