#include "app/page_router.h"

#include "app/page_rows.h"
#include "console/text_screen.h"
#include "runtime/file_channels.h"
#include "runtime/lifecycle.h"
#include "runtime/output_pair_sink.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

namespace foliator {

namespace {

constexpr std::uint8_t form_feed = 12;
constexpr int input_channel = split_channel::input;

// Follows the pages as the sink takes them in, which may be a run later than
// they were read: the byte last copied, the page counter, the selectors and
// the progress rows after every form feed.
class PageCounter final : public PagesTaken {
public:
    PageCounter(SplitState& state, TextScreen& screen, CallNotes& notes)
        : state_(state),
          rows_(screen, state.odd_name, state.even_name, state.page,
                state.current == TargetSelector::odd_output, router_call::progress, notes) {}

    void taken(std::span<const PageSegment> segments) override {
        if (segments.empty()) return;
        std::size_t ended = 0;
        for (const PageSegment& segment : segments) ended += segment.ends_page;
        state_.byte = segments.back().last_byte;
        if (ended % 2) std::swap(state_.current, state_.other);
        state_.page = static_cast<std::int16_t>(state_.page + ended);
        rows_.pages_ended(ended);
    }

private:
    SplitState& state_;
    PageRows rows_;
};

} // namespace

void start_file(SplitState& state) {
    state.current = TargetSelector::odd_output;
    state.other = TargetSelector::even_output;
    state.page = 1;
}

void route_pages(SplitState& state, ChannelTable& channels, TextScreen& screen,
                 const NoteCall& note_call, std::size_t run_size, const SignalWatch* signals) {
    CallNotes notes(note_call);
    PageCounter pages(state, screen, notes);
    OutputPairSink sink(channels,
                        {input_channel, split_channel::odd, split_channel::even,
                         router_call::write_odd, router_call::write_even},
                        notes, pages, run_size);
    // The output of the page under way; the state follows it as the pages
    // are taken in.
    PageOutput output =
        state.current == TargetSelector::odd_output ? PageOutput::odd : PageOutput::even;
    // Where the form feeds of a run lie, when the threads that read it found
    // them: the bytes that another processor read are then left to its cache.
    ByteMarks feeds(form_feed);
    try {
        for (;;) {
            check_ending_signal(signals);
            // A run without a form feed changes nothing on the screen, yet
            // the progress rows drawn last must not wait for the end of the
            // split.
            screen.keep_current();
            const std::span<std::uint8_t> run = sink.next_run();
            notes(router_call::read);
            const std::size_t count = get_run(channels, input_channel, run, &feeds);
            notes(router_call::test_end);
            if (at_end(channels, input_channel)) {
                sink.take_in();
                state.byte = run[0];
                break;
            }
            sink.start_run(count);
            // The form feeds that the read found, if it did.
            const bool marked = feeds.found;
            const std::uint32_t* mark = feeds.offsets.data();
            const std::uint32_t* const marks_end = mark + feeds.offsets.size();
            std::span<const std::uint8_t> rest(run.data(), count);
            while (!rest.empty()) {
                // A page of a form feed alone needs no search: on dense
                // pages the call would cost more than the look.
                const void* found = marked ? (mark != marks_end ? run.data() + *mark++ : nullptr)
                                    : rest[0] == form_feed
                                        ? rest.data()
                                        : std::memchr(rest.data(), form_feed, rest.size());
                const std::size_t length =
                    found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) -
                                                     rest.data()) +
                                1
                          : rest.size();
                // A page's last byte is its form feed: no look at a byte that
                // another processor read, which costs a trip to its cache.
                const PageSegment segment{rest.first(length), output, found != nullptr,
                                          found ? form_feed : rest[length - 1]};
                if (found) output = other(output);
                rest = rest.subspan(length);
                sink.put(segment);
            }
        }
    } catch (...) {
        // Whatever ends the split came after the pages in hand, which are
        // taken in first; had their write failed, that failure came first
        // and is the one that ends the split. Otherwise the report names the
        // call that failed, as before.
        const Location failed_at = notes.last();
        if (sink.take_in()) notes(failed_at);
        throw;
    }
    notes(router_call::cut_tails);
    sink.cut_stale_tails();
}

} // namespace foliator
