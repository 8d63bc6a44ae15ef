/*
 * Turns ending signals into a recorded number and a byte in a pipe, so that code which polls and
 * code which blocks on a descriptor both notice them.
 */
#include "platform/host_signals.h"

#include <cerrno>
#include <iterator>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace foliator {

namespace {

constexpr int ending_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

volatile std::sig_atomic_t pending = 0;
int wake_pipe[2] = {-1, -1};
struct sigaction previous[sizeof ending_signals / sizeof ending_signals[0]];

void record(int signal) {
    // The first signal stays: SIGINT after SIGTERM leaves SIGTERM recorded. It is set before the
    // byte goes out, so whoever the pipe wakes finds it.
    if (!pending) pending = signal;
    int saved = errno;
    if (wake_pipe[1] >= 0) {
        char byte = 1;
        [[maybe_unused]] auto n = write(wake_pipe[1], &byte, 1);
    }
    errno = saved;
}

} // namespace

void install_ending_signal_handlers() {
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) wake_pipe[0] = -1;
    struct sigaction action {};
    action.sa_handler = record;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(ending_signals); ++i)
        sigaction(ending_signals[i], &action, &previous[i]);
    std::signal(SIGPIPE, SIG_IGN);
}

void restore_signal_handlers() {
    for (std::size_t i = 0; i < std::size(ending_signals); ++i)
        sigaction(ending_signals[i], &previous[i], nullptr);
}

int pending_ending_signal() { return pending; }

int ending_signal_fd() { return wake_pipe[0]; }

void clear_pending_signal() {
    pending = 0;
    char drain[64];
    // The pipe does not block, so read() on an empty one fails and ends the loop.
    if (wake_pipe[0] >= 0)
        while (read(wake_pipe[0], drain, sizeof drain) > 0) {
        }
}

} // namespace foliator
