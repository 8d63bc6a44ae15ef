#pragma once

#include "platform/terminal/screen_view.h"
#include "platform/terminal/terminal_caps.h"

#include <optional>
#include <string>

namespace foliator {

struct TerminalSize {
    int rows = screen_height_cells;
    int columns = screen_width_cells;
    bool operator==(const TerminalSize&) const = default;
};

// Keeps what the terminal shows and turns the next frame into the bytes that
// bring the terminal there: only cells that differ are sent. The grid sits
// at the terminal's top left; what does not fit is left out.
class FrameRenderer {
public:
    explicit FrameRenderer(TerminalCaps caps) : caps_(std::move(caps)) {}

    // The next draw clears the terminal and sends everything: cells, cursor
    // and its shape (a stop may have changed them behind the program's back).
    void invalidate() {
        full_ = true;
        cursor_visible_.reset();
        shape_.reset();
    }
    std::string draw(const ScreenFrame& frame, TerminalSize size);
    // The last draw, then the terminal as the program found it: the cursor
    // shown at the frame's cursor in the terminal's own shape, plain
    // attributes, the picture left on the screen.
    std::string give_back(const ScreenFrame& frame, TerminalSize size);
    // What puts the cursor and attributes back when the program is stopped
    // from outside.
    std::string release() const;
    std::string bell() const { return caps_.bell_sound; }
    const TerminalCaps& caps() const { return caps_; }

private:
    void send_attribute(std::string& out, std::uint8_t attribute);
    void place_cursor(std::string& out, const ScreenFrame& frame, TerminalSize size);

    TerminalCaps caps_;
    ScreenFrame shown_;
    bool full_ = true;
    TerminalSize size_;
    // What the terminal is known to be in; unknown where empty.
    std::optional<std::uint8_t> attribute_;
    int row_ = 0, column_ = 0; // 0: not known
    std::optional<bool> cursor_visible_;
    std::optional<CursorShape> shape_;
};

} // namespace foliator
