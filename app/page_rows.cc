#include "app/page_rows.h"

#include "platform/text/ascii.h"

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
    return !has_control_byte(name) &&
           name_column + static_cast<int>(name.size()) - 1 <= screen.screen_width();
}

} // namespace

PageRows::PageRows(TextScreen& screen, std::string_view odd_name, std::string_view even_name,
                   std::int16_t page, bool odd, const ProgressCalls& calls, const NoteCall& notes)
    : screen_(screen), output_names_{even_name, odd_name},
      names_plain_{!has_control_byte(even_name), !has_control_byte(odd_name)}, calls_(calls),
      notes_(notes), number_(page), odd_(odd), redirected_(screen.output_redirected()) {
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
                                          {output_names_[odd], true, names_plain_[odd]}};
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

// On a redirected output the rows' texts leave the grid as it is and every
// page's rows end with the cursor on the same cell, so that no picture drawn
// between two pages could differ from one drawn after the last: all but the
// newest page go to the output as their lines alone, whatever the terminal's
// throttle says.
void PageRows::pass_over_to_output(std::size_t count) {
    PageNumberText number = number_;
    bool odd = odd_;
    std::size_t used = lines_used_;
    std::uint8_t* const lines = lines_.data();
    auto append = [&] {
        const Head& head = heads_[odd];
        const NumberText& text = number.number();
        if (used + head.size + text.size + 2 > lines_size) {
            lines_used_ = used;
            write_lines();
            used = 0;
        }
        std::uint8_t* at = lines + used;
        if (head.size <= head_block)
            std::memcpy(at, head.bytes, head_block);
        else
            std::memcpy(at, head.whole.data(), head.size);
        at += head.size;
        std::memcpy(at, text.text, sizeof text.text);
        at += text.size;
        at[0] = 13;
        at[1] = 10;
        used += head.size + text.size + 2;
    };
    auto next_page = [&] {
        number.advance(static_cast<std::int16_t>(number.page() + 1));
        odd = !odd;
    };
    // The rows drawn last are the newest page's; each new one passes over
    // the one before it.
    next_page();
    for (std::size_t i = 1; i < count; ++i) {
        append();
        next_page();
    }
    number_ = number;
    odd_ = odd;
    lines_used_ = used;
    pending_ = true;
}

void PageRows::write_lines() {
    screen_.write_output_lines({lines_.data(), lines_used_});
    lines_used_ = 0;
}

void PageRows::draw_pending() {
    if (passed_over_ && !redirected_) {
        // The page before this one was passed over: the grid gets what its
        // rows left, as drawing it would have left it.
        screen_.put_cells_unseen(output_row, name_column, output_names_[!odd_]);
        screen_.put_cells_unseen(page_row, number_column, before_.view());
    }
    if (lines_used_ > 0) write_lines();
    pending_ = false;
    passed_over_ = false;
    show_progress_rows(screen_, output_names_[odd_], number_.number(), calls_, notes_,
                       names_plain_[odd_]);
}

} // namespace foliator
