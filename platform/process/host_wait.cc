/*
 * Sleeps in a single poll() that watches the caller's descriptor, the ending signals and the
 * terminal's events together. Each round looks for an ending signal, draws what is due, checks the
 * caller's deadline and then sleeps until the earliest reason to wake. Pauses and waits on a
 * WakeEvent are built on that same loop.
 */
#include "platform/process/host_wait.h"

#include "platform/process/host_signals.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace foliator {

namespace {

// Milliseconds for poll(), rounded up so that a wait never ends before its time.
int timeout_until(std::optional<HostWait::Clock::time_point> deadline) {
    if (!deadline) return -1;
    auto left = *deadline - HostWait::Clock::now();
    if (left <= HostWait::Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // The cap keeps the value within int; a longer wait simply goes round the caller's loop again
    // after a minute.
    return static_cast<int>(std::min<decltype(ms)>(ms, 60'000));
}

} // namespace

HostWait::Outcome HostWait::wait(int fd, short events,
                                 std::optional<Clock::time_point> until) const {
    const bool screen = static_cast<bool>(keep_current_);
    for (;;) {
        if (signals_ && signals_->pending_ending_signal() != 0) return Outcome::ending_signal;
        std::optional<Clock::time_point> due = screen ? keep_current_() : std::nullopt;
        if (until && Clock::now() >= *until) return Outcome::timed_out;
        std::optional<Clock::time_point> deadline = until;
        // With `until` 50 ms away and a change due in 20, poll() sleeps 20 ms, the next round
        // draws, and the remaining 30 follow.
        if (due) deadline = deadline ? std::min(*deadline, *due) : *due;
        // poll() skips entries whose descriptor is negative and leaves their revents at 0, so the
        // third can only fire when signals_ is set.
        pollfd waits[3] = {{fd, events, 0},
                           {signals_ ? signals_->ending_fd() : -1, POLLIN, 0},
                           {signals_ && screen ? signals_->terminal_event_fd() : -1, POLLIN, 0}};
        if (poll(waits, 3, timeout_until(deadline)) < 0) {
            if (errno == EINTR) continue;
            return Outcome::failed;
        }
        if (waits[2].revents != 0) signals_->drain_terminal_events();
        // Errors and hang-ups count as ready as well, since poll() reports them unasked; the
        // caller's own read or write then meets them.
        if (waits[0].revents != 0) {
            // A resize that came with the event is not left for later.
            keep_current();
            return Outcome::ready;
        }
    }
}

HostWait::Outcome HostWait::wait(WakeEvent& event) const {
    // Without its descriptor the event is looked at now and then.
    Outcome outcome = event.fd() >= 0 ? wait(event.fd(), POLLIN)
                                      : wait(-1, 0, Clock::now() + std::chrono::milliseconds(10));
    // Lowered whatever the outcome, and several raises before this become one. After a timed-out
    // look the caller must check its own condition.
    event.drain();
    return outcome;
}

int HostWait::ending_signal() const { return signals_ ? signals_->pending_ending_signal() : 0; }

bool HostWait::pause_until(Clock::time_point until) const {
    return wait(-1, 0, until) != Outcome::ending_signal;
}

// Non-blocking, so that draining an event nobody raised returns at once.
WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent() {
    if (fd_ >= 0) close(fd_);
}

void WakeEvent::raise() {
    if (fd_ < 0) return;
    std::uint64_t one = 1;
    // A full counter is raised already.
    ssize_t written = ::write(fd_, &one, sizeof one);
    (void)written;
}

void WakeEvent::drain() {
    if (fd_ < 0) return;
    std::uint64_t count = 0;
    ssize_t got = ::read(fd_, &count, sizeof count);
    (void)got;
}

} // namespace foliator
