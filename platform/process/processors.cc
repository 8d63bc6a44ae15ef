/*
 * Counts the processors the calling thread may run on, and sets from that how long waiting threads
 * spin.
 */
#include "platform/process/processors.h"

#include <sched.h>

namespace foliator {

int processors_to_run_on() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

std::chrono::microseconds spin_limit() {
    // Worked out once, at the first call; later affinity changes leave it alone.
    static const std::chrono::microseconds limit{processors_to_run_on() > 2 ? 1000 : 200};
    return limit;
}

} // namespace foliator
