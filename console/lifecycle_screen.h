#pragma once

#include "console/text_screen.h"
#include "runtime/lifecycle.h"

namespace foliator {

// The lifecycle's view of the program's screen: its start and finish, the
// report's lines and the flush before the key wait, all on `screen`.
LifecycleScreen lifecycle_screen(TextScreen& screen);

} // namespace foliator
