/*
 * Turns one row of a drawn frame into a string, so tests can compare it as text.
 */
#include "support/fakes.h"

namespace foliator::testing {

std::string row_text(const ScreenFrame& frame, int row) {
    std::string text;
    for (int column = 1; column <= screen_width_cells; ++column)
        text.push_back(static_cast<char>(frame.at(row, column).glyph));
    return text;
}

} // namespace foliator::testing
