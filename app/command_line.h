#pragma once

#include "app/two_sided_print.h"

#include <string>
#include <vector>

namespace foliator {

enum class CommandMode { dialogue, split, print, help, version };

// What the arguments ask for, understood once for every front end.
struct CommandLine {
    CommandMode mode = CommandMode::dialogue;
    std::vector<std::string> files; // split: INPUT ODD EVEN ("-" as INPUT: standard input)
    PrintRequest print;             // --print
    std::string error;              // a usage error's first line; empty when understood
};

// Raises PrintError when the print mode's -o options cannot be read: libcups
// reads them, and it may fail to load.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// "--pages 1-4,9,12-": the spans in order, or nothing for a list that is not one.
std::optional<std::vector<PageSpan>> parse_page_list(std::string_view list);

} // namespace foliator
