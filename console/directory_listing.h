#pragma once

#include "console/text_screen.h"
#include "platform/files/dos_names.h"

#include <string_view>

namespace foliator {

// Prints, from the cursor on, the current directory of the pattern's drive,
// the entries that match the pattern (four to a line on 80 columns) and the
// free space. Raises 64 for a bad pattern, 68 for a missing drive (both before
// anything is printed) and 53 when nothing matches (after the heading).
// Names are given as `names` gave them before.
void list_files(TextScreen& screen, std::string_view pattern, dos_names::AliasMemory& names);
void list_files(TextScreen& screen, std::string_view pattern);

} // namespace foliator
