#pragma once

#include <cstddef>
#include <string>

namespace foliator {

// What the person at the printer does with the printed stack between the
// two passes. The odd pages come out with the last sheet on top; the even
// pass feeds the top sheet of the tray first.
struct StackTurn {
    // Take the top sheet (the last page, which has no back) off first.
    bool take_top_sheet_off = false;
    // Turn the stack over, as a page of a book; else put it back as it lies.
    bool turn_over = true;
};

// The normal order sends the even pages first first: the stack goes back
// turned over, page 1 on top. `reverse` sends them last first, after a blank
// back for the last sheet when the count is odd: the stack goes back as it
// came out, the last sheet on top.
StackTurn stack_turn(std::size_t pages, bool reverse);

// The instructions and a small picture of the stack before and after, for
// `pages` pages numbered from `first_page`.
std::string turn_instructions(const StackTurn& turn, std::size_t pages, std::size_t first_page);

} // namespace foliator
