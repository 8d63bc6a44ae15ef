/*
 * Works out how the printed odd pages go back into the tray and describes it in words and a small
 * picture. A sheet is known by the number of its front page, and both stacks are lists of these,
 * top first, so taking a sheet off and turning the stack over become an erase and a reverse.
 */
#include "app/stack_turn.h"

#include <algorithm>
#include <vector>

namespace foliator {

StackTurn stack_turn(std::size_t pages, bool reverse) {
    StackTurn turn;
    turn.turn_over = !reverse;
    // With 5 pages the sheets are 1, 3 and 5 but the backs only 2 and 4, so sheet 5 must not go
    // back in. In reverse a blank back is sent for it instead.
    turn.take_top_sheet_off = !reverse && pages % 2 == 1;
    return turn;
}

namespace {

// The sheets' front pages, top first, as the picture shows them: the first
// two and the last when there are more than four.
std::vector<std::string> column(const std::vector<std::size_t>& fronts) {
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < fronts.size(); ++i) {
        if (fronts.size() > 4 && i == 2) {
            rows.emplace_back("  ...");
            // The loop's own increment then lands on the last sheet: 7 sheets show rows 0, 1, the
            // dots and row 6.
            i = fronts.size() - 2;
            continue;
        }
        rows.push_back("page " + std::to_string(fronts[i]));
    }
    return rows;
}

std::string padded(std::string text, std::size_t width) {
    text.resize(std::max(width, text.size()), ' ');
    return text;
}

} // namespace

std::string turn_instructions(const StackTurn& turn, std::size_t pages, std::size_t first_page) {
    const std::size_t sheets = (pages + 1) / 2;
    std::vector<std::size_t> out; // top first, as the stack came out
    // Pages 1 to 5 give 5, 3, 1.
    for (std::size_t sheet = sheets; sheet-- > 0;) out.push_back(first_page + 2 * sheet);
    std::vector<std::size_t> in = out;
    // A sheet must be left after this, since in.front() is read below: a single page in normal
    // order would empty the list.
    if (turn.take_top_sheet_off) in.erase(in.begin());
    if (turn.turn_over) std::reverse(in.begin(), in.end());

    std::string text;
    if (turn.take_top_sheet_off)
        text += "Take the top sheet (page " + std::to_string(out.front()) +
                ", which has no back) off the printed stack.\n";
    text += turn.turn_over
                ? "Turn the stack over, as you turn a page of a book, and put it back into\n"
                  "the tray: page " +
                      std::to_string(in.front()) + " on top, the tops of the pages in first.\n"
                : "Put the stack back into the tray as it lies, without turning it over:\n"
                  "page " +
                      std::to_string(in.front()) + " on top, the tops of the pages in first.\n";
    const std::vector<std::string> left = column(out);
    const std::vector<std::string> right = column(in);
    const std::string bar = "+--------------+";
    text += "\n  " + padded("printed stack", 24) + "in the tray\n";
    text += "  " + bar + padded("", 8) + bar + "\n";
    // A sheet a row; a stack's box ends below its last sheet.
    auto cell = [&](const std::vector<std::string>& stack, std::size_t row) {
        if (row < stack.size()) return "|" + padded(" " + stack[row], 14) + "|";
        return row == stack.size() ? bar : padded("", bar.size());
    };
    // One row more than the taller stack, for its bottom edge.
    const std::size_t rows = std::max(left.size(), right.size()) + 1;
    for (std::size_t row = 0; row < rows; ++row) {
        const char* arrow =
            row == (rows - 1) / 2 ? (turn.turn_over ? " over ->" : "  ---> ") : "        ";
        std::string line = "  " + cell(left, row) + arrow + cell(right, row);
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}

} // namespace foliator
