#pragma once

#include "platform/terminal/due_flag.h"
#include "platform/terminal/frame_renderer.h"
#include "platform/terminal/screen_view.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace foliator {

// The terminal as the view needs it: where its bytes go, its size, and
// taking it over and giving it back. Tests put a buffer in its place.
class TerminalDevice {
public:
    virtual ~TerminalDevice() = default;
    virtual void write(std::string_view bytes) = 0;
    virtual TerminalSize size() = 0;
    // `on_stop` is what to send it when the program is stopped from outside.
    virtual void take_over(const std::string& on_stop) { (void)on_stop; }
    virtual void give_back() {}
    // Whether the terminal needs a full redraw (resized, or back after a stop).
    virtual bool take_redraw_request() { return false; }
};

// The grid on a terminal's normal screen. Changes are drawn at most about 60
// times a second: a change inside the interval after a draw waits until the
// interval is over, and is drawn then by keep_current(); flush() draws
// whatever is pending at once.
class TerminalView : public ScreenView {
public:
    // A change looks at a flag that goes up when the next draw falls due
    // (see DueFlag), so that the progress rows of tiny pages do not spend
    // their time reading the clock; draws and their due times take the clock.
    TerminalView(TerminalDevice& device, TerminalCaps caps);
    // One clock for everything, as tests set it.
    TerminalView(TerminalDevice& device, TerminalCaps caps, std::function<Clock::time_point()> now);
    ~TerminalView() override;

    void start() override;
    void finish(const ScreenFrame& frame) override;
    void changed(const ScreenFrame& frame) override;
    bool draws_on_change() const override;
    void flush(const ScreenFrame& frame) override;
    void bell() override;
    std::optional<Clock::time_point> draw_due() const override;
    void keep_current() override;

    static constexpr std::chrono::microseconds draw_interval{16667};

private:
    void draw(const ScreenFrame& frame);

    TerminalDevice& device_;
    FrameRenderer renderer_;
    std::function<Clock::time_point()> now_;
    // What a change looks at: the flag, or else a clock (the coarse clock,
    // or the one a test sets).
    std::unique_ptr<DueFlag> due_;
    std::function<Clock::time_point()> rough_now_;
    Clock::time_point last_draw_{};
    bool started_ = false;
    ScreenFrame last_frame_;
    // The frame with changes not drawn yet: the text screen's own, which
    // finishes the view before it goes. Null when the terminal shows it all.
    const ScreenFrame* pending_ = nullptr;
};

} // namespace foliator
