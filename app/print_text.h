#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace foliator {

// A file's bytes as text that CUPS' text filter reads to its end: the filter
// takes UTF-8 only and silently ends a job at what it cannot take.
struct PrintText {
    std::string utf8;
    std::string read_as;      // "UTF-8", "code page 437" or the --charset name
    std::size_t replaced = 0; // characters that became '?'
};

// Valid UTF-8 stays as it is; any other text is read as code page 437 (the
// bytes above 127; tabs, line ends and form feeds stay), or in `charset`
// when one is named. Characters past U+FFFF, which end the filter's
// document, become '?', and a leading byte order mark, which it would print,
// goes. Raises PrintError for a set that iconv does not know.
PrintText prepare_print_text(std::string_view bytes, const std::optional<std::string>& charset);

} // namespace foliator
