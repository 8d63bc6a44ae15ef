#pragma once

#include <vterm.h>

#include <string_view>
#include <utility>

namespace foliator::testing {

// A terminal emulated in memory, to see what bytes sent to a terminal show.
class EmulatedTerminal {
public:
    EmulatedTerminal(int rows, int columns);
    ~EmulatedTerminal();
    EmulatedTerminal(const EmulatedTerminal&) = delete;
    EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

    void feed(std::string_view bytes);
    // Rows and columns from 1.
    VTermScreenCell cell(int row, int column) const;
    char32_t glyph(int row, int column) const; // a space for an empty cell
    std::pair<int, int> cursor() const;

    bool cursor_visible = true;
    int cursor_shape = VTERM_PROP_CURSORSHAPE_BLOCK;
    int bells = 0;
    int scrolled = 0; // rows pushed off the top

private:
    static int settermprop(VTermProp prop, VTermValue* value, void* user);
    static int bell(void* user);
    static int pushline(int columns, const VTermScreenCell* cells, void* user);
    static const VTermScreenCallbacks callbacks;

    VTerm* vt_;
    VTermScreen* screen_;
};

// The palette index of a cell colour, or -1 for a default or RGB colour.
int colour_index(const VTermColor& colour);

} // namespace foliator::testing
