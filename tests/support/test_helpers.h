#pragma once

#include "runtime/run_time_error.h"

#include <string>

namespace foliator::testing {

// A screen row's expected text: `s` and spaces up to column 80.
inline std::string padded(std::string s) { return s.append(80 - s.size(), ' '); }

// The number of the RunTimeError that a call raises, or 0 when it returns.
template <typename Call> int raised(Call&& call) {
    try {
        call();
    } catch (const RunTimeError& error) {
        return error.code;
    }
    return 0;
}

} // namespace foliator::testing
