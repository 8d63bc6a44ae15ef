/*
 * Draws frames on a terminal device and limits how often changes do so. A change is remembered as
 * pending and drawn at once if the interval since the last draw is over; otherwise keep_current()
 * or flush() draws it later. Each draw sets the time from which the next interval counts. Nothing
 * is drawn before start() or after finish().
 */
#include "platform/terminal/terminal_view.h"

#include <time.h>

namespace foliator {

namespace {

// The steady clock as of the last tick: the same origin, read without
// asking the time source.
ScreenView::Clock::time_point coarse_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return ScreenView::Clock::time_point{std::chrono::seconds(now.tv_sec) +
                                         std::chrono::nanoseconds(now.tv_nsec)};
}

} // namespace

// If the flag does not work it is dropped, and draws_on_change() falls back to the coarse clock.
TerminalView::TerminalView(TerminalDevice& device, TerminalCaps caps)
    : device_(device), renderer_(std::move(caps)), now_(Clock::now),
      due_(std::make_unique<DueFlag>()), rough_now_(coarse_now) {
    if (!due_->works()) due_.reset();
}

TerminalView::TerminalView(TerminalDevice& device, TerminalCaps caps,
                           std::function<Clock::time_point()> now)
    : device_(device), renderer_(std::move(caps)), now_(now), rough_now_(std::move(now)) {}

TerminalView::~TerminalView() {
    // Uses the view's own copy of the last frame drawn, because the caller's frame may no longer
    // exist.
    if (started_) finish(last_frame_);
}

void TerminalView::start() {
    if (started_) return;
    device_.take_over(renderer_.release());
    device_.take_redraw_request();
    renderer_.invalidate();
    // Puts the last draw far in the past and raises the flag, so that the first change is drawn
    // without waiting.
    last_draw_ = Clock::time_point{};
    if (due_) due_->raise();
    started_ = true;
}

void TerminalView::finish(const ScreenFrame& frame) {
    if (!started_) return;
    if (device_.take_redraw_request()) renderer_.invalidate();
    device_.write(renderer_.give_back(frame, device_.size()));
    last_frame_ = frame;
    pending_ = nullptr;
    device_.give_back();
    started_ = false;
}

void TerminalView::changed(const ScreenFrame& frame) {
    if (!started_) return;
    // Keeps a pointer and not a copy, so later changes to the frame are included when it is drawn.
    // The frame must live until then or until finish().
    pending_ = &frame;
    if (draws_on_change()) draw(frame);
}

bool TerminalView::draws_on_change() const {
    // After a draw at 100 ms, a change at 110 ms has to wait and one at 117 ms is drawn.
    return started_ && (due_ ? due_->up() : rough_now_() >= last_draw_ + draw_interval);
}

void TerminalView::flush(const ScreenFrame& frame) {
    if (started_) draw(frame);
}

void TerminalView::bell() {
    if (started_) device_.write(renderer_.bell());
}

std::optional<TerminalView::Clock::time_point> TerminalView::draw_due() const {
    if (!started_ || !pending_) return std::nullopt;
    return last_draw_ + draw_interval;
}

void TerminalView::keep_current() {
    if (!started_) return;
    if (device_.take_redraw_request()) {
        renderer_.invalidate();
        // A pending frame is newer than the last one drawn, so it goes first.
        draw(pending_ ? *pending_ : last_frame_);
    } else if (pending_ && now_() >= last_draw_ + draw_interval) {
        draw(*pending_);
    }
}

void TerminalView::draw(const ScreenFrame& frame) {
    if (device_.take_redraw_request()) renderer_.invalidate();
    std::string bytes = renderer_.draw(frame, device_.size());
    if (!bytes.empty()) device_.write(bytes);
    // The clock is read after the write, so a slow terminal still gets a full interval before the
    // next draw.
    last_draw_ = now_();
    if (due_) due_->lower_until(last_draw_ + draw_interval);
    last_frame_ = frame;
    pending_ = nullptr;
}

} // namespace foliator
