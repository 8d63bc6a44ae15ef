#include "app/page_router.h"

#include "app/page_rows.h"
#include "console/text_screen.h"
#include "runtime/file_channels.h"
#include "runtime/lifecycle.h"
#include "runtime/output_pair_sink.h"

#include <utility>

namespace foliator {

namespace {

constexpr int input_channel = split_channel::input;

// Follows the pages as the sink takes them in: the page counter, the
// selectors and the progress rows after every form feed.
class PageCounter final : public PagesTaken {
public:
    PageCounter(SplitState& state, TextScreen& screen, const NoteCall& notes)
        : state_(state),
          rows_(screen, state.odd_name, state.even_name, state.page,
                state.current == TargetSelector::odd_output, router_call::progress, notes) {}

    void pages_ended(std::uint64_t ended) override {
        if (ended % 2) std::swap(state_.current, state_.other);
        state_.page = static_cast<std::int16_t>(state_.page + static_cast<std::int16_t>(ended));
        rows_.pages_ended(ended);
    }

private:
    SplitState& state_;
    PageRows rows_;
};

// Puts the bytes that wait, then notes again the call that ended the split.
void finish_at(OutputPairSink& sink, PageOutput& output, Location& last_call,
               const NoteCall& note_call) {
    const Location ended_at = last_call;
    sink.finish(output);
    if (last_call.segment != ended_at.segment || last_call.offset != ended_at.offset)
        note_call(ended_at);
}

} // namespace

void start_file(SplitState& state) {
    state.current = TargetSelector::odd_output;
    state.other = TargetSelector::even_output;
    state.page = 1;
}

void route_pages(SplitState& state, ChannelTable& channels, TextScreen& screen,
                 const NoteCall& note_call, std::size_t run_size, const SignalWatch* signals) {
    // At every end from here, the outputs keep this split's bytes only.
    for (int output : {split_channel::odd, split_channel::even})
        mark_split_output(channels, output, input_channel);
    // The last call noted, so that the end of the split still names it
    // after the pages still in hand are drawn.
    Location last_call;
    const NoteCall noting = [&](Location at) {
        last_call = at;
        note_call(at);
    };
    PageCounter pages(state, screen, noting);
    OutputPairSink sink(channels,
                        {input_channel, split_channel::odd, split_channel::even,
                         router_call::write_odd, router_call::write_even},
                        noting, pages, run_size);
    // The output of the page under way; the state follows it as the pages
    // are taken in.
    PageOutput output =
        state.current == TargetSelector::odd_output ? PageOutput::odd : PageOutput::even;
    try {
        for (;;) {
            check_ending_signal(signals);
            // A run without a form feed changes nothing on the screen, yet the
            // progress rows drawn last must not wait for the end of the split.
            screen.keep_current();
            noting(router_call::read);
            const std::size_t count = get_run(channels, input_channel, sink.run_buffer());
            noting(router_call::test_end);
            if (at_end(channels, input_channel)) break;
            sink.put(count, output);
        }
    } catch (...) {
        // However the split ends, the pages it took are in their outputs
        // first; a write that fails there is what the split meets first.
        finish_at(sink, output, last_call, note_call);
        throw;
    }
    finish_at(sink, output, last_call, note_call);
}

} // namespace foliator
