#pragma once

#include <string>
#include <string_view>

namespace foliator {

// The command line's one way to tell a failure: "foliator: NAME: TEXT" and a
// new line, NAME quoted whenever it holds more than plain characters.
std::string failure_line(std::string_view name, std::string_view text);

} // namespace foliator
