#pragma once

#include "platform/files/dos_names.h"

#include <string>
#include <string_view>

namespace foliator {

// A name as typed, with each component that is the host name of one entry of
// its directory (in some letter case, such as "Read Me First" or
// "introduction") replaced by that entry's DOS name, so that a long host name
// typed in full reaches its entry before the 8.3 rules cut it. The drive
// letter, the separators, "." and ".." and every other component stay as
// typed for resolve_file_name. Raises 75 where case twins share a component,
// and what resolve_file_name raises for the directories on the way.
std::string with_long_names_found(std::string_view name, dos_names::AliasMemory& memory);

} // namespace foliator
