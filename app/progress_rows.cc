#include "app/progress_rows.h"

#include "console/text_screen.h"

namespace foliator {

void show_progress_rows(TextScreen& screen, std::string_view output_name, std::int16_t page,
                        const ProgressCalls& calls, const NoteCall& note_call) {
    const NumberText number = number_text(page);
    const PrintedText texts[] = {{"Output file= ", false},
                                 {output_name, true},
                                 {"Writing page # ", false},
                                 {number.view(), true}};
    if (screen.output_redirected()) {
        // Only the two locates act on the screen; the texts go to the output,
        // where nothing can fail, so they leave in one write after the last
        // call is noted. This is drawn after every page.
        note_call(calls.locate_output);
        screen.locate(10, 25);
        note_call(calls.print_output_label);
        note_call(calls.print_output_name);
        note_call(calls.locate_page);
        screen.locate(11, 22);
        note_call(calls.print_page_label);
        note_call(calls.print_page);
        screen.print_texts(texts);
        return;
    }
    note_call(calls.locate_output);
    screen.locate(10, 25);
    note_call(calls.print_output_label);
    screen.print_text(texts[0].text, texts[0].end_line);
    note_call(calls.print_output_name);
    screen.print_text(texts[1].text, texts[1].end_line);
    note_call(calls.locate_page);
    screen.locate(11, 22);
    note_call(calls.print_page_label);
    screen.print_text(texts[2].text, texts[2].end_line);
    note_call(calls.print_page);
    screen.print_text(texts[3].text, texts[3].end_line);
}

} // namespace foliator
