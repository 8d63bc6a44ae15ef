#pragma once

#include <cstdlib>
#include <string>

namespace foliator::testing {

// The program the end-to-end tests run: the one this build made, or the one
// that FOLIATOR_BINARY names (an installed /usr/bin/foliator, say).
inline std::string program_binary() {
    const char* named = std::getenv("FOLIATOR_BINARY");
    return named != nullptr && *named != '\0' ? named : FOLIATOR_BINARY;
}

} // namespace foliator::testing
