#pragma once

#include <string>
#include <vector>

namespace foliator {

// foliator --print [-d PRINTER] [-o NAME=VALUE]... [--raw] [--reverse]
// [--charset SET] FILE: `arguments` are those after --print. Returns the
// exit status (2 for a bad argument).
int print_command(const std::vector<std::string>& arguments);

} // namespace foliator
