#pragma once

#include <functional>
#include <thread>

namespace foliator {

// A thread of the program's own that never takes a signal: signals are the
// main thread's, whose waits see them and whose system calls they cut short.
// The signals are blocked before the thread starts, so none can reach it in
// its first moments. Not joinable when no thread can be had (the address
// space or the thread count is used up).
std::thread start_signal_free_thread(std::function<void()> run);

} // namespace foliator
