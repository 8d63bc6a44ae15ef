#include "platform/terminal/frame_renderer.h"

#include "platform/terminal/terminfo.h"
#include "platform/text/cp437.h"

#include <algorithm>

namespace foliator {

namespace {

// PC colour numbers (blue 1, green 2, red 4) in ANSI order (red 1, blue 4).
constexpr int ansi_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

} // namespace

std::string FrameRenderer::draw(const ScreenFrame& frame, TerminalSize size) {
    std::string out;
    // Cells outside the old size were never sent, so the record says nothing reliable about them
    // and a new size needs a full draw.
    if (size != size_) {
        size_ = size;
        full_ = true;
    }
    if (full_) {
        out += caps_.plain;
        out += caps_.erase_all;
        attribute_.reset();
        row_ = 1;
        column_ = 1;
    }
    const int rows = std::min(size.rows, screen_height_cells);
    const int columns = std::min(size.columns, screen_width_cells);
    for (int row = 1; row <= rows; ++row) {
        for (int column = 1; column <= columns; ++column) {
            const ScreenCell& cell = frame.at(row, column);
            if (!full_ && shown_.at(row, column) == cell) continue;
            // Writing the bottom right corner would scroll the picture, so that cell is left out
            // and not recorded as shown.
            if (caps_.last_cell_scrolls && row == size.rows && column == size.columns) continue;
            // The cursor would flicker across the screen while cells are sent.
            if (cursor_visible_ != false) {
                out += caps_.cursor_off;
                cursor_visible_ = false;
            }
            // A glyph moves the cursor on by itself, so a run of neighbouring changed cells needs
            // one move at its start.
            if (row_ != row || column_ != column) out += caps_.cursor_to(row, column);
            send_attribute(out, cell.attribute);
            caps_.charset.append_glyph(out, cell.glyph);
            shown_.at(row, column) = cell;
            row_ = row;
            // After the terminal's last column the cursor waits to wrap.
            column_ = column < size.columns ? column + 1 : 0;
        }
    }
    full_ = false;
    place_cursor(out, frame, size);
    return out;
}

void FrameRenderer::place_cursor(std::string& out, const ScreenFrame& frame, TerminalSize size) {
    const int row = frame.cursor_row;
    const int column = std::min(frame.cursor_column, screen_width_cells);
    const bool visible = frame.cursor_shown && row <= size.rows && column <= size.columns;
    if (!visible) {
        if (cursor_visible_ != false) out += caps_.cursor_off;
        cursor_visible_ = false;
        return;
    }
    if (row_ != row || column_ != column) {
        out += caps_.cursor_to(row, column);
        row_ = row;
        column_ = column;
    }
    if (cursor_visible_ != true) {
        out += caps_.cursor_on;
        cursor_visible_ = true;
        // Showing the cursor resets its shape on some terminals.
        shape_.reset();
    }
    if (shape_ != frame.cursor_shape) {
        out +=
            frame.cursor_shape == CursorShape::insert ? caps_.block_cursor : caps_.underline_cursor;
        shape_ = frame.cursor_shape;
    }
}

void FrameRenderer::send_attribute(std::string& out, std::uint8_t attribute) {
    if (attribute_ == attribute) return;
    attribute_ = attribute;
    // Bits 0 to 2 are the foreground, 3 bright, 4 to 6 the background, 7 blinking. With 16
    // colours, 0x1E gives foreground 6, sent as 3 + 8 = 11, and background 1, sent as 4.
    const int foreground = attribute & 7;
    const int background = (attribute >> 4) & 7;
    const bool bright = attribute & 8;
    // Bright, reversed and blinking are only ever switched on below, so those of the previous cell
    // must be cleared first.
    out += caps_.plain;
    if (!caps_.foreground.empty() && !caps_.background.empty()) {
        int colour = ansi_colour[foreground];
        if (bright && caps_.colours >= 16) {
            colour += 8;
        } else if (bright) {
            out += caps_.bright;
        }
        out += terminfo::format(caps_.foreground, colour);
        out += terminfo::format(caps_.background, ansi_colour[background]);
    } else {
        if (bright) out += caps_.bright;
        // Without colours, black on any other background (0x70) is shown reversed, while 0x17
        // stays ordinary text.
        if (background != 0 && foreground == 0) out += caps_.reversed;
    }
    if (attribute & 0x80) out += caps_.blinking;
}

std::string FrameRenderer::give_back(const ScreenFrame& frame, TerminalSize size) {
    std::string out = draw(frame, size);
    const int shown_rows = std::max(1, std::min(size.rows, screen_height_cells));
    int row = std::max(frame.cursor_row, 1);
    int column = std::max(std::min(frame.cursor_column, screen_width_cells), 1);
    bool new_line = false;
    if (row > shown_rows || column > size.columns) {
        // The cursor lies outside the terminal: whatever comes next starts on
        // a fresh line below the picture rather than over its edge.
        if (shown_rows < size.rows) {
            row = shown_rows + 1;
            out += caps_.cursor_to(row, 1);
        } else {
            row = size.rows;
            out += caps_.cursor_to(row, 1);
            new_line = true;
        }
        column = 1;
    } else {
        if (row_ != row || column_ != column) out += caps_.cursor_to(row, column);
        // The shell's prompt starts a line of its own, not after the last
        // question.
        if (column != 1) {
            new_line = true;
            row = std::min(row + 1, size.rows);
            column = 1;
        }
    }
    out += release();
    // After the attributes are off, so that a scroll fills the new row with
    // the terminal's own background.
    if (new_line) out += "\r\n";
    row_ = row;
    column_ = column;
    attribute_.reset();
    cursor_visible_ = true;
    shape_.reset();
    return out;
}

std::string FrameRenderer::release() const {
    return caps_.plain + caps_.cursor_on + caps_.own_cursor;
}

} // namespace foliator
