#pragma once

#include "app/progress_rows.h"
#include "app/report_locations.h"
#include "runtime/run_time_error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace foliator {

class ChannelTable;
class SignalWatch;
class TextScreen;

// The output that takes a page: the odd-page output (channel 2) or the
// even-page one (channel 3).
enum class TargetSelector { odd_output, even_output };

// The page splitter's state for one input file: the target selector pair
// (the output of the page being copied and the other one), the page being
// copied, and the output names shown in the progress rows.
struct SplitState {
    TargetSelector current = TargetSelector::odd_output;
    TargetSelector other = TargetSelector::even_output;
    std::int16_t page = 1;
    std::string odd_name;
    std::string even_name;
};

// Back to page 1 in the odd-page output.
void start_file(SplitState& state);

// Where the router's calls stand, for the location of an error report
// (from the router's table in report_locations.h).
namespace router_call {
inline constexpr std::uint16_t segment = router_segment;
inline constexpr Location read = router_location(router_site::read);
inline constexpr Location test_end = router_location(router_site::test_end);
inline constexpr Location write_odd = router_location(router_site::write_odd);
inline constexpr Location write_even = router_location(router_site::write_even);
inline constexpr Location locate_output = router_location(router_site::locate_output);
inline constexpr Location print_output_label = router_location(router_site::print_output_label);
inline constexpr Location print_output_name = router_location(router_site::print_output_name);
inline constexpr Location locate_page = router_location(router_site::locate_page);
inline constexpr Location print_page_label = router_location(router_site::print_page_label);
inline constexpr Location print_page = router_location(router_site::print_page);
inline constexpr ProgressCalls progress{locate_output, print_output_label, print_output_name,
                                        locate_page,   print_page_label,   print_page};
} // namespace router_call

// Copies channel 1 to channels 2 and 3, page by page: each page with the form
// feed that ends it, the odd pages to channel 2 and the even ones to channel
// 3, and rewrites the progress rows after every form feed. When the input is
// exhausted, an output that is not also the input is cut to the end of what
// this split wrote to it. `note_call` names each call before it is made.
//
// The input moves in runs of at most `run_size` bytes, and every run is copied
// exactly as byte-by-byte copying would copy it. Large runs cost fewer system
// calls, and the run is all the memory the split needs.
//
// An ending signal seen through `signals` (where given) between two runs ends
// the split; a wait for a device sees it through the channels' waits.
inline constexpr std::size_t default_run_size = 1024 * 1024;
void route_pages(SplitState& state, ChannelTable& channels, TextScreen& screen,
                 const NoteCall& note_call, std::size_t run_size = default_run_size,
                 const SignalWatch* signals = nullptr);

} // namespace foliator
