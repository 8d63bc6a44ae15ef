#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace foliator::name_encoding {

// A character of a host name that code page 437 does not have, or bytes that
// form no UTF-8 character (each malformed run stands for one character).
inline constexpr int no_cp437 = -1;

// The characters of a UTF-8 host name as code page 437 bytes (0 to 255) or
// no_cp437, one value per character.
std::vector<int> cp437_characters(std::string_view host_name);

// Code page 437 bytes as UTF-8; bytes below 128 stay as they are.
std::string utf8_from_cp437(std::string_view cp437);

} // namespace foliator::name_encoding
