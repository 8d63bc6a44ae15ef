#pragma once

#include <string>
#include <string_view>

namespace foliator {

// A name as coreutils quote it in their messages: as it stands when it holds
// only characters a shell leaves alone, else in quotes ('my file'), and in
// the $'...' form when it holds a control, a C1 code or a byte that is no
// character ($'a\nb'), so that no byte of it reaches a terminal as a control.
std::string shell_quoted(std::string_view name);

// The same, always in quotes: for the names an option message sets off
// ("extra operand 'b'").
std::string shell_quoted_always(std::string_view name);

} // namespace foliator
