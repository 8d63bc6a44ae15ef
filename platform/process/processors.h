#pragma once

#include <chrono>

namespace foliator {

// How many processors may run the program (its affinity), at least one.
int processors_to_run_on();

// How long a thread that waits for another looks for it before it sleeps.
// The steps of a split follow each other some tens or hundreds of
// microseconds apart, and waking a thread that sleeps can cost as much on a
// virtual machine, more once the host has parked the processor it ran on:
// each side keeps its processor for that long rather than pay a wake-up per
// step. A millisecond covers the steps of a split of tiny pages; on two
// processors, which the writing thread and the reader fill, it is 200
// microseconds, so that the rest of the system still gets a turn.
std::chrono::microseconds spin_limit();

// Until `done` holds or the spin limit has passed; whether it holds.
template <class Done> bool spin_until(Done done) {
    const auto until = std::chrono::steady_clock::now() + spin_limit();
    for (int round = 0;; ++round) {
        if (done()) return true;
        if (round % 64 == 63 && std::chrono::steady_clock::now() >= until) return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
}

// Asks this processor to fetch the cache line at `where` in order to write to
// it soon. A store to a line that another processor's cache holds waits for
// that cache to give it up; asked a little ahead, those waits overlap the
// work in between instead of coming one after the other. A hint only: it
// never faults, whatever the address.
inline void fetch_for_writing(const void* where) {
#if defined(__x86_64__) || defined(__i386__)
    // prefetchw, which processors that do not have it take as no operation.
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(where)));
#else
    __builtin_prefetch(where, 1);
#endif
}

} // namespace foliator
