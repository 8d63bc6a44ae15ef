#include "app/page_router.h"
#include "console/text_screen.h"
#include "runtime/file_channels.h"
#include "support/fakes.h"
#include "support/fuzz_checks.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <string_view>

namespace foliator::testing {
namespace {

// Takes the next page of one output: up to and with its form feed, or the
// rest when no form feed is left.
std::string_view next_page(std::string_view& output) {
    const auto end = output.find('\f');
    const std::size_t length = end == std::string_view::npos ? output.size() : end + 1;
    const std::string_view page = output.substr(0, length);
    output.remove_prefix(length);
    return page;
}

// Puts the pages of the two outputs back together, odd page first. Only the
// very last page may lack its form feed, and neither output may hold pages
// that the other's turn should have come before.
std::string interleave(std::string_view odd, std::string_view even, std::string& fault) {
    std::string joined;
    bool odd_turn = true;
    while (!odd.empty() || !even.empty()) {
        std::string_view& from = odd_turn ? odd : even;
        if (from.empty()) {
            fault = odd_turn ? "even output has a page too many" : "odd output has a page too many";
            return joined;
        }
        const std::string_view page = next_page(from);
        joined += page;
        if (page.back() != '\f' && (!odd.empty() || !even.empty())) {
            fault = "a page without its form feed before the end";
            return joined;
        }
        odd_turn = !odd_turn;
    }
    return joined;
}

// Earlier content of an output, longer or shorter than what the split writes.
std::string stale_content(unsigned choice) {
    static constexpr std::size_t lengths[] = {0, 1, 5000, 200000};
    return std::string(lengths[choice & 3], 'x');
}

} // namespace

std::string check_page_router(FuzzInput data) {
    if (data.empty()) return "";
    const std::uint8_t settings = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data.data()) + 1, data.size() - 1);
    // Repeated, so that short inputs also cross the router's bulk transfers.
    static constexpr int repeats[] = {1, 2, 23, 97};
    std::string input;
    for (int i = 0; i < repeats[(settings >> 4) & 3]; ++i) input += bytes;

    TempDir dir(true);
    dir.write_file("in.txt", input);
    if (settings & 3) dir.write_file("odd.txt", stale_content(settings));
    if (settings & 12) dir.write_file("even.txt", stale_content(settings >> 2));

    CountingView view;
    FakeStreams streams;
    TextScreen screen(view, streams);
    screen.start();
    ChannelTable channels;
    SplitState state;
    state.odd_name = "ODD.TXT";
    state.even_name = "EVEN.TXT";
    open_channel(channels, "in.txt", 1);
    open_channel(channels, "ODD.TXT", 2);
    open_channel(channels, "EVEN.TXT", 3);
    start_file(state);
    route_pages(state, channels, screen, [](Location) {});
    close_all_channels(channels);

    std::string fault;
    const std::string odd = dir.read_file("odd.txt");
    const std::string even = dir.read_file("even.txt");
    const std::string joined = interleave(odd, even, fault);
    if (!fault.empty()) return fault;
    if (joined != input)
        return "outputs of " + std::to_string(odd.size()) + " and " + std::to_string(even.size()) +
               " bytes do not give back the input of " + std::to_string(input.size());
    const auto form_feeds = std::count(input.begin(), input.end(), '\f');
    if (state.page != static_cast<std::int16_t>(1 + form_feeds))
        return "page counter at " + std::to_string(state.page);
    if (state.current != (form_feeds % 2 == 0 ? "#2" : "#3") || state.other == state.current)
        return "selectors " + state.current + " " + state.other;
    return "";
}

} // namespace foliator::testing
