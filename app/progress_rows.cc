#include "app/progress_rows.h"

#include "console/text_screen.h"

namespace foliator {

void show_progress_rows(TextScreen& screen, std::string_view output_name, std::int16_t page,
                        const ProgressCalls& calls, const NoteCall& note_call) {
    note_call(calls.locate_output);
    screen.locate(10, 25);
    note_call(calls.print_output_label);
    screen.print_text("Output file= ", false);
    note_call(calls.print_output_name);
    screen.print_text(output_name, true);
    note_call(calls.locate_page);
    screen.locate(11, 22);
    note_call(calls.print_page_label);
    screen.print_text("Writing page # ", false);
    note_call(calls.print_page);
    screen.print_integer(page, true);
}

} // namespace foliator
