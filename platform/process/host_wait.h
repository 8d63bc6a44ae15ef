#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace foliator {

// Every blocking wait of the program goes through here, whatever it waits
// for (a key, a redirected input, a device, the tones' pacing, a pause), so
// that the terminal stays current meanwhile: changes the view's throttle held
// back are drawn when they fall due, and a resize or a return from a stop is
// redrawn at once. A signal that asks the program to end cuts a wait short.
// Without a screen (tests, no terminal) it only waits, and without signals
// to watch nothing cuts it short.
class SignalWatch;
class WakeEvent;

class HostWait {
public:
    using Clock = std::chrono::steady_clock;
    enum class Outcome { ready, timed_out, ending_signal, failed };

    // Draws the screen's changes that have fallen due (and all of it when the
    // terminal asked for a redraw); returns when the next held-back change
    // falls due, if one waits.
    using KeepCurrent = std::function<std::optional<Clock::time_point>()>;

    HostWait() = default;
    explicit HostWait(SignalWatch* signals, KeepCurrent keep_current = {})
        : signals_(signals), keep_current_(std::move(keep_current)) {}

    // Until `fd` has one of `events` (no descriptor: -1), `until` has passed,
    // or an ending signal has come. `failed` leaves the reason in errno.
    Outcome wait(int fd, short events, std::optional<Clock::time_point> until = std::nullopt) const;
    // Until `event` is raised (and then lowers it), or an ending signal has come.
    Outcome wait(WakeEvent& event) const;
    // Waits out the time up to `until`; false when an ending signal cut it short.
    bool pause_until(Clock::time_point until) const;
    // The same wait with nothing drawn, for a wait in the middle of the
    // program's own work, whose screen changes are not due yet.
    HostWait without_screen() const { return HostWait(signals_); }
    // The signal that asked the program to end, or 0 (always 0 without
    // signals to watch).
    int ending_signal() const;
    // For long work between waits: as cheap as a look at the clock.
    void keep_current() const {
        if (keep_current_) keep_current_();
    }

private:
    SignalWatch* signals_ = nullptr;
    KeepCurrent keep_current_;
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
