#pragma once

#include <string_view>

namespace foliator {

// The text of an error number; "Unprintable error" for a number without one.
std::string_view error_text(int code);

} // namespace foliator
