#pragma once

#include "app/two_sided_print.h"

namespace foliator {

// foliator --print ... FILE, as the command line asked for it. Returns the
// exit status.
int print_command(const PrintRequest& request);

} // namespace foliator
