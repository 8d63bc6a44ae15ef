#pragma once

#include "runtime/run_time_error.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace foliator {

class TextScreen;

// The channels of a split: the input and its two outputs.
namespace split_channel {
inline constexpr int input = 1;
inline constexpr int odd = 2;
inline constexpr int even = 3;
} // namespace split_channel

// Names the call about to be made, for the location of an error report.
using NoteCall = std::function<void(Location)>;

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
void show_progress_rows(TextScreen& screen, std::string_view output_name, std::int16_t page,
                        const ProgressCalls& calls, const NoteCall& note_call);

} // namespace foliator
