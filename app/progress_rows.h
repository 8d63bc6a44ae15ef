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

// The output row ("Output file= " and the name of the output that takes the
// page) and the page row ("Writing page # " and its number).
// `note` names each call before it is made; the router's notes are called
// straight, with no wrapper per call, as they come six times a page.
template <class Note>
void show_progress_rows(TextScreen& screen, std::string_view output_name, std::int16_t page,
                        const ProgressCalls& calls, Note& note) {
    const NumberText number = number_text(page);
    const PrintedText texts[] = {{"Output file= ", false, true},
                                 {output_name, true},
                                 {"Writing page # ", false, true},
                                 {number.view(), true, true}};
    if (screen.output_redirected()) {
        // Only the two locates act on the screen; the texts go to the output,
        // where nothing can fail, so they leave in one write after the last
        // call is noted.
        note(calls.locate_output);
        screen.locate(10, 25);
        note(calls.print_output_label);
        note(calls.print_output_name);
        note(calls.locate_page);
        screen.locate(11, 22);
        note(calls.print_page_label);
        note(calls.print_page);
        screen.print_texts(texts);
        return;
    }
    note(calls.locate_output);
    screen.locate(10, 25);
    note(calls.print_output_label);
    screen.print_text(texts[0].text, texts[0].end_line);
    note(calls.print_output_name);
    screen.print_text(texts[1].text, texts[1].end_line);
    note(calls.locate_page);
    screen.locate(11, 22);
    note(calls.print_page_label);
    screen.print_text(texts[2].text, texts[2].end_line);
    note(calls.print_page);
    screen.print_text(texts[3].text, texts[3].end_line);
}

} // namespace foliator
