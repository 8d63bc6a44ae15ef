#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foliator {

// Reads a typed line as one string item: leading and trailing spaces go, a
// double-quoted item is taken verbatim. Empty when the line holds anything
// after the item (a comma would start a second one).
std::optional<std::string> parse_string_item(std::string_view line);

} // namespace foliator
