#pragma once

#include "platform/files/dos_names.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace foliator {

// A name as typed, made into a full name: drive, directory, 8.3 components in
// upper case ("may.txt" in C:\LETTERS gives "C:\LETTERS\MAY.TXT").
struct ResolvedName {
    std::string full_name;
    bool wildcard = false;          // the last component holds * or ?
    std::size_t last_component = 0; // index of the last component's start
};

// Raises 64 "Bad file name" or 68 "Device unavailable". The current
// directory is named as `memory` has named it before.
ResolvedName resolve_file_name(std::string_view name, dos_names::AliasMemory& memory);
ResolvedName resolve_file_name(std::string_view name);

} // namespace foliator
