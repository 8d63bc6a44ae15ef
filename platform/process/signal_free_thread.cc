#include "platform/process/signal_free_thread.h"

#include <csignal>
#include <pthread.h>
#include <system_error>

namespace foliator {

std::thread start_signal_free_thread(std::function<void()> run) {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    std::thread thread;
    try {
        // The new thread starts with the caller's mask, all blocked.
        thread = std::thread(std::move(run));
    } catch (const std::system_error&) {
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
}

} // namespace foliator
