#include "app/page_rows.h"

#include <algorithm>
#include <cstring>

namespace foliator {

namespace {

using namespace progress_row;

constexpr int name_column = output_column + static_cast<int>(output_label.size());
constexpr int number_column = page_column + static_cast<int>(page_label.size());

// Whether every page's rows land in the rows' own cells, with no byte that
// prints as a control: then a page's cells are the next pages' to cover.
bool rows_stay_in_place(const TextScreen& screen, std::string_view name) {
    return holds_no_control_byte(name) &&
           name_column + static_cast<int>(name.size()) - 1 <= screen.screen_width();
}

} // namespace

PageRows::PageRows(TextScreen& screen, std::string_view odd_name, std::string_view even_name,
                   std::int16_t page, const ProgressCalls& calls, CallNotes& notes)
    : screen_(screen), names_{even_name, odd_name}, plain_{holds_no_control_byte(even_name),
                                                           holds_no_control_byte(odd_name)},
      calls_(calls), notes_(notes), number_(page), redirected_(screen.output_redirected()) {
    if (!redirected_) {
        may_pass_over_ =
            rows_stay_in_place(screen, odd_name) && rows_stay_in_place(screen, even_name);
        return;
    }
    // The widest number, to see that the page row never folds.
    const NumberText widest = number_text(-32768);
    const PrintedText page_row[] = {{page_label, false, true}, {widest.view(), true, true}};
    const std::optional<std::string> page_line = screen.output_lines_of(page_row);
    may_pass_over_ = screen.cursor_column() == 1 && page_line &&
                     *page_line == std::string(page_label) + std::string(widest.view()) + "\r\n";
    for (std::size_t odd = 0; odd < 2 && may_pass_over_; ++odd) {
        const PrintedText output_row[] = {{output_label, false, true},
                                          {names_[odd], true, plain_[odd]}};
        const std::optional<std::string> line = screen.output_lines_of(output_row);
        if (!line) {
            may_pass_over_ = false;
            break;
        }
        Head& head = heads_[odd];
        head.whole = *line + std::string(page_label);
        head.size = head.whole.size();
        std::memcpy(head.bytes, head.whole.data(), std::min(head.size, head_block));
    }
}

void PageRows::append_lines() {
    const Head& head = heads_[odd_];
    const NumberText& number = number_.number();
    if (lines_used_ + head.size + number.size + 2 > lines_size) write_lines();
    std::uint8_t* at = lines_.data() + lines_used_;
    // Whole blocks, past what the line needs: the next line covers the rest.
    if (head.size <= head_block)
        std::memcpy(at, head.bytes, head_block);
    else
        std::memcpy(at, head.whole.data(), head.size);
    at += head.size;
    std::memcpy(at, number.text, sizeof number.text);
    at += number.size;
    at[0] = 13;
    at[1] = 10;
    lines_used_ += head.size + number.size + 2;
}

void PageRows::write_lines() {
    screen_.write_output_lines({lines_.data(), lines_used_});
    lines_used_ = 0;
}

void PageRows::draw_pending() {
    if (passed_over_ && !redirected_) {
        // The page before this one was passed over: the grid gets what its
        // rows left, as drawing it would have left it.
        screen_.put_cells_unseen(output_row, name_column, names_[!odd_]);
        screen_.put_cells_unseen(page_row, number_column, before_.view());
    }
    if (lines_used_ > 0) write_lines();
    pending_ = false;
    passed_over_ = false;
    show_progress_rows(screen_, names_[odd_], number_.number(), calls_, notes_, plain_[odd_]);
}

} // namespace foliator
