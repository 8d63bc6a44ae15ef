#pragma once

#include "platform/terminal/screen_view.h"

#include <chrono>
#include <optional>

namespace foliator {

// Every blocking wait of the program goes through here, whatever it waits
// for (a key, a redirected input, a device, the tones' pacing, a pause), so
// that the terminal stays current meanwhile: changes the view's throttle held
// back are drawn when they fall due, and a resize or a return from a stop is
// redrawn at once. A signal that asks the program to end cuts a wait short.
// Without a view (tests, no terminal) it only waits.
class WakeEvent;

class HostWait {
public:
    using Clock = std::chrono::steady_clock;
    enum class Outcome { ready, timed_out, ending_signal, failed };

    HostWait() = default;
    explicit HostWait(ScreenView& view) : view_(&view) {}

    // Until `fd` has one of `events` (no descriptor: -1), `until` has passed,
    // or an ending signal has come. `failed` leaves the reason in errno.
    Outcome wait(int fd, short events, std::optional<Clock::time_point> until = std::nullopt) const;
    // Until `event` is raised (and then lowers it), or an ending signal has come.
    Outcome wait(WakeEvent& event) const;
    // Waits out the time up to `until`; false when an ending signal cut it short.
    bool pause_until(Clock::time_point until) const;
    // For long work between waits: as cheap as a look at the clock.
    void keep_current() const {
        if (view_) view_->keep_current();
    }

private:
    ScreenView* view_ = nullptr;
};

// A flag that another thread raises to end a wait on its descriptor.
class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    int fd() const { return fd_; }
    // Safe from any thread; raised until drained.
    void raise();
    void drain();

private:
    int fd_ = -1;
};

} // namespace foliator
