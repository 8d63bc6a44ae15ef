#pragma once

#include "console/text_screen.h"
#include "runtime/call_notes.h"

#include <cstdint>
#include <string_view>

namespace foliator {

// The channels of a split: the input and its two outputs.
namespace split_channel {
inline constexpr int input = 1;
inline constexpr int odd = 2;
inline constexpr int even = 3;
} // namespace split_channel

// Where the rows stand and what they say before the name and the number.
namespace progress_row {
inline constexpr int output_row = 10;
inline constexpr int output_column = 25;
inline constexpr std::string_view output_label = "Output file= ";
inline constexpr int page_row = 11;
inline constexpr int page_column = 22;
inline constexpr std::string_view page_label = "Writing page # ";
} // namespace progress_row

// The locations of the six calls that draw the output and page rows; the
// dialogue draws them before the split and the router after every page.
struct ProgressCalls {
    Location locate_output;
    Location print_output_label;
    Location print_output_name;
    Location locate_page;
    Location print_page_label;
    Location print_page;
};

// The page number as the page row shows it, following the page counter one
// page at a time with no formatting of its own while the number keeps its
// width.
class PageNumberText {
public:
    explicit PageNumberText(std::int16_t page) : page_(page), number_(number_text(page)) {}
    std::int16_t page() const { return page_; }
    const NumberText& number() const { return number_; }
    void advance(std::int16_t next) {
        const bool next_only = next == page_ + 1;
        const std::int16_t before = page_;
        page_ = next;
        if (next_only && (before > 0 ? count_up() : before < -1 && count_down())) return;
        number_ = number_text(next); // a new digit, zero, or the wrap past 32767
    }

private:
    // The digits lie between the sign position and the closing space; each
    // returns false where the number changes its width.
    bool count_up() {
        for (std::size_t at = number_.size - 2; at >= 1; --at) {
            if (number_.text[at] != '9') {
                ++number_.text[at];
                return true;
            }
            number_.text[at] = '0';
        }
        return false;
    }
    // A negative number one nearer zero, whose leading digit stays.
    bool count_down() {
        std::size_t at = number_.size - 2;
        for (; number_.text[at] == '0'; --at) number_.text[at] = '9';
        --number_.text[at];
        return !(at == 1 && number_.text[1] == '0');
    }

    std::int16_t page_;
    NumberText number_;
};

// The output row ("Output file= " and the name of the output that takes the
// page) and the page row ("Writing page # " and its number).
// `note` names each call before it is made; the router's notes are called
// straight, with no wrapper per call, as they come six times a page.
// `name_plain`: the name is known to hold no byte below 32.
template <class Note>
void show_progress_rows(TextScreen& screen, std::string_view output_name, const NumberText& number,
                        const ProgressCalls& calls, Note& note, bool name_plain = false) {
    using namespace progress_row;
    const PrintedText texts[] = {{output_label, false, true},
                                 {output_name, true, name_plain},
                                 {page_label, false, true},
                                 {number.view(), true, true}};
    if (screen.output_redirected()) {
        // Only the two locates act on the screen; the texts go to the output,
        // where nothing can fail, so they leave in one write after the last
        // call is noted.
        note(calls.locate_output);
        screen.locate(output_row, output_column);
        note(calls.print_output_label);
        note(calls.print_output_name);
        note(calls.locate_page);
        screen.locate(page_row, page_column);
        note(calls.print_page_label);
        note(calls.print_page);
        screen.print_texts(texts);
        return;
    }
    note(calls.locate_output);
    screen.locate(output_row, output_column);
    note(calls.print_output_label);
    screen.print_text(texts[0]);
    note(calls.print_output_name);
    screen.print_text(texts[1]);
    note(calls.locate_page);
    screen.locate(page_row, page_column);
    note(calls.print_page_label);
    screen.print_text(texts[2]);
    note(calls.print_page);
    screen.print_text(texts[3]);
}

template <class Note>
void show_progress_rows(TextScreen& screen, std::string_view output_name, std::int16_t page,
                        const ProgressCalls& calls, Note& note) {
    show_progress_rows(screen, output_name, number_text(page), calls, note);
}

} // namespace foliator
