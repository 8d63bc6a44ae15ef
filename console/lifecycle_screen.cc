/*
 * Wraps the screen's calls in callbacks that hold it by reference, so the screen must outlive the
 * LifecycleScreen returned here.
 */
#include "console/lifecycle_screen.h"

namespace foliator {

LifecycleScreen lifecycle_screen(TextScreen& screen) {
    return LifecycleScreen{
        .start = [&screen] { screen.start(); },
        .finish = [&screen] { screen.finish(); },
        .new_line = [&screen] { screen.new_line(); },
        .print_bytes = [&screen](std::string_view bytes) { screen.print_bytes(bytes); },
        .flush = [&screen] { screen.flush(); },
    };
}

} // namespace foliator
