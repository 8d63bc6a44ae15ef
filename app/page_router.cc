#include "app/page_router.h"

#include "console/text_screen.h"
#include "runtime/file_channels.h"
#include "runtime/lifecycle.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

namespace foliator {

namespace {

constexpr std::uint8_t form_feed = 12;
constexpr int input_channel = 1;
constexpr int odd_channel = 2;
constexpr int even_channel = 3;
// The input moves in runs of at most this many bytes; every run is copied
// exactly as byte-by-byte copying would copy it.
constexpr std::size_t run_size = 64 * 1024;

bool odd_is_current(const SplitState& state) { return state.current == "#2"; }

void show_progress(const SplitState& state, TextScreen& screen,
                   const std::function<void(Location)>& at) {
    at(router_call::locate_output);
    screen.locate(10, 25);
    at(router_call::print_output_label);
    screen.print_text("Output file= ", false);
    at(router_call::print_output_name);
    screen.print_text(odd_is_current(state) ? state.odd_name : state.even_name, true);
    at(router_call::locate_page);
    screen.locate(11, 22);
    at(router_call::print_page_label);
    screen.print_text("Writing page # ", false);
    at(router_call::print_page);
    screen.print_integer(state.page, true);
}

// An output that was not the input keeps nothing of an earlier, longer content
// beyond what this split wrote to it, through either output channel.
void cut_stale_tail(ChannelTable& channels, int output) {
    const FileChannel* channel = channels.find(output);
    if (!channel || channel->device || same_file(channels, output, input_channel)) return;
    std::uint64_t furthest = channel->position;
    int partner = output == odd_channel ? even_channel : odd_channel;
    if (same_file(channels, output, partner))
        furthest = std::max(furthest, channels.find(partner)->position);
    cut_file(channels, output, furthest);
}

} // namespace

void start_file(SplitState& state) {
    state.current = "#2";
    state.other = "#3";
    state.page = 1;
}

void route_pages(SplitState& state, ChannelTable& channels, TextScreen& screen,
                 const std::function<void(Location)>& at) {
    std::vector<std::uint8_t> run(run_size);
    for (;;) {
        check_ending_signal();
        // A run without a form feed changes nothing on the screen, yet the
        // progress rows drawn last must not wait for the end of the split.
        screen.keep_current();
        at(router_call::read);
        std::size_t count = get_run(channels, input_channel, run);
        at(router_call::test_end);
        if (at_end(channels, input_channel)) {
            state.byte = run[0];
            break;
        }
        std::span<const std::uint8_t> rest(run.data(), count);
        while (!rest.empty()) {
            const void* found = std::memchr(rest.data(), form_feed, rest.size());
            std::size_t length = found
                                     ? static_cast<std::size_t>(
                                           static_cast<const std::uint8_t*>(found) - rest.data()) +
                                           1
                                     : rest.size();
            bool odd = odd_is_current(state);
            at(odd ? router_call::write_odd : router_call::write_even);
            put_run(channels, odd ? odd_channel : even_channel, rest.first(length));
            state.byte = rest[length - 1];
            rest = rest.subspan(length);
            if (found) {
                std::swap(state.current, state.other);
                state.page = static_cast<std::int16_t>(state.page + 1);
                show_progress(state, screen, at);
            }
        }
    }
    at(router_call::cut_tails);
    cut_stale_tail(channels, odd_channel);
    cut_stale_tail(channels, even_channel);
}

} // namespace foliator
