#pragma once

// Where each call that can fail stands, for the location of an error report:
// one table per code segment, the dialogue's and the router's, in the order
// in which the calls are made. A new call is added to its table, in its
// place, and nowhere else; the code and the tests take it from here.

#include "runtime/run_time_error.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace foliator {

struct CallSite {
    std::string_view call; // what the call does, for messages
    std::uint16_t offset;  // the report's offset within the segment
    bool draws;            // changes the screen
};

// The dialogue's calls, in the order of one pass.
namespace dialogue_call {
enum Index : std::uint8_t {
    banner_clear,
    banner_1,
    banner_2,
    banner_list,
    input_locate,
    input_name,
    odd_locate,
    odd_name,
    even_locate,
    even_name,
    open_input,
    open_odd,
    open_even,
    progress_clear,
    processing_locate,
    processing_label,
    processing_name,
    output_locate,
    output_label,
    output_name,
    page_locate,
    page_label,
    page_number,
    close_input,
    close_odd,
    close_even,
    closing_clear,
    closing_list,
    tone_low,
    tone_high,
    question_locate,
    question,
    answer,
    count
};
} // namespace dialogue_call

inline constexpr std::uint16_t dialogue_segment = 0x0D2C;
inline constexpr std::array<CallSite, dialogue_call::count> dialogue_sites{{
    {"clear for the banner", 0x0030, true},
    {"banner line 1", 0x0041, true},
    {"banner line 2", 0x0052, true},
    {"banner listing", 0x0063, true},
    {"locate input prompt", 0x0074, true},
    {"input name", 0x0085, true},
    {"locate odd prompt", 0x00A9, true},
    {"odd name", 0x00BA, true},
    {"locate even prompt", 0x00D6, true},
    {"even name", 0x00E7, true},
    {"open input", 0x0103, false},
    {"open odd", 0x0118, false},
    {"open even", 0x012D, false},
    {"clear for progress", 0x0142, true},
    {"locate Processing", 0x0153, true},
    {"Processing", 0x0164, true},
    {"input name shown", 0x0175, true},
    {"locate Output file", 0x0186, true},
    {"Output file=", 0x0197, true},
    {"odd name shown", 0x01A8, true},
    {"locate Writing page", 0x01B9, true},
    {"Writing page #", 0x01CA, true},
    {"page 1", 0x01DB, true},
    {"close input", 0x01F9, false},
    {"close odd", 0x020A, false},
    {"close even", 0x021B, false},
    {"clear for the closing listing", 0x022C, true},
    {"closing listing", 0x023D, true},
    {"800 Hz", 0x0258, false},
    {"1200 Hz", 0x0271, false},
    {"locate question", 0x028A, true},
    {"question", 0x029B, true},
    {"answer", 0x02AC, true},
}};

constexpr Location dialogue_location(dialogue_call::Index call) {
    return {dialogue_segment, dialogue_sites[call].offset};
}

// The router's calls, in the order in which a page makes them.
namespace router_site {
enum Index : std::uint8_t {
    read,
    test_end,
    write_odd,
    write_even,
    locate_output,
    print_output_label,
    print_output_name,
    locate_page,
    print_page_label,
    print_page,
    count
};
} // namespace router_site

inline constexpr std::uint16_t router_segment = 0x0E51;
inline constexpr std::array<CallSite, router_site::count> router_sites{{
    {"router: read", 0x0012, false},
    {"router: test for the end", 0x0025, false},
    {"router: write odd", 0x0041, false},
    {"router: write even", 0x0054, false},
    {"router: locate Output file", 0x0087, true},
    {"router: Output file=", 0x0094, true},
    {"router: output name", 0x00A8, true},
    {"router: locate Writing page", 0x00B9, true},
    {"router: Writing page #", 0x00C6, true},
    {"router: page number", 0x00D3, true},
}};

constexpr Location router_location(router_site::Index call) {
    return {router_segment, router_sites[call].offset};
}

} // namespace foliator
