#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace foliator {

inline constexpr int screen_width_cells = 80;
inline constexpr int screen_height_cells = 25;

enum class CursorShape : std::uint8_t { normal, insert };

// One character cell of the text screen: a code page 437 byte and its attribute.
struct ScreenCell {
    std::uint8_t glyph = ' ';
    std::uint8_t attribute = 7;
    bool operator==(const ScreenCell&) const = default;
};

// The whole picture the program shows: the grid and the visible cursor.
// Rows and columns count from 1; the cursor column may be 81 (pending wrap),
// which a view shows in column 80.
struct ScreenFrame {
    std::array<ScreenCell, screen_width_cells * screen_height_cells> cells{};
    int cursor_row = 1;
    int cursor_column = 1;
    bool cursor_shown = false;
    CursorShape cursor_shape = CursorShape::normal;

    ScreenCell& at(int row, int column) {
        return cells[(row - 1) * screen_width_cells + (column - 1)];
    }
    const ScreenCell& at(int row, int column) const {
        return cells[(row - 1) * screen_width_cells + (column - 1)];
    }
    bool operator==(const ScreenFrame&) const = default;
};

// Where the grid is shown: a real terminal, or nothing at all in tests and
// batch runs. The text screen tells the view after every change; the view
// decides when to draw (it may throttle), but draws everything pending on
// flush(), which comes before every wait for a key and at the end. What the
// throttle holds back falls due a little later: every wait (see host_wait.h)
// and every long piece of work calls keep_current(), so it reaches the
// terminal whatever the program does next.
class ScreenView {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~ScreenView() = default;
    // Takes over the display (raw mode, first full draw on the next flush).
    virtual void start() {}
    // Puts the display back as it was found; the last picture stays visible.
    virtual void finish(const ScreenFrame&) {}
    virtual void changed(const ScreenFrame&) {}
    // Whether a change now would be drawn at once. While it would not, the
    // screen may leave out steps whose cells later steps cover: nothing of
    // them could be seen. A view that cannot tell says yes.
    virtual bool draws_on_change() const { return true; }
    virtual void flush(const ScreenFrame&) {}
    virtual void bell() {}
    // When changes not drawn yet fall due; empty when none wait.
    virtual std::optional<Clock::time_point> draw_due() const { return std::nullopt; }
    // Draws the changes that are due, and everything again when the display
    // asked for it (a resize, a return from a stop). Cheap when neither holds.
    virtual void keep_current() {}
};

} // namespace foliator
