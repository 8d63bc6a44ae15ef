/*
 * Turns an error number into a C++ exception.
 */
#include "runtime/run_time_error.h"

namespace foliator {

// The empty braces leave the location at 0:0.
void raise_error(int code) { throw RunTimeError{code, {}}; }

} // namespace foliator
