#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace foliator {

// Text in the character set that iconv knows as `charset` ("latin1",
// "cp1252", "IBM850", ...) turned into UTF-8. A byte that does not belong to
// the set, and a character broken off at the end, become '?', counted in
// `replaced`. Raises PrintError when iconv does not know the set.
std::string convert_to_utf8(std::string_view bytes, const std::string& charset,
                            std::size_t& replaced);

} // namespace foliator
