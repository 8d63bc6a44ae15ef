#include "app/page_router.h"

#include "console/text_screen.h"
#include "runtime/file_channels.h"
#include "runtime/lifecycle.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace foliator {

namespace {

constexpr std::uint8_t form_feed = 12;
constexpr int input_channel = split_channel::input;
constexpr int odd_channel = split_channel::odd;
constexpr int even_channel = split_channel::even;
bool odd_is_current(const SplitState& state) { return state.current == TargetSelector::odd_output; }

void show_progress(const SplitState& state, TextScreen& screen, const NoteCall& note_call) {
    show_progress_rows(screen, odd_is_current(state) ? state.odd_name : state.even_name, state.page,
                       router_call::progress, note_call);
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
    state.current = TargetSelector::odd_output;
    state.other = TargetSelector::even_output;
    state.page = 1;
}

namespace {

// The runs of one output within a run of the input, in their order.
struct OutputPieces {
    int channel;
    Location call;
    std::vector<std::span<const std::uint8_t>> pieces;
};

// One page's share of a run of the input: up to and with the form feed that
// ends the page, or up to the end of the run.
struct Segment {
    std::span<const std::uint8_t> bytes;
    int output; // 0: the odd-page output, 1: the even-page output
    bool ends_page;
};

// A batch holds at most this many segments, so that a run of tiny pages
// needs no more memory than one of large pages.
constexpr std::size_t most_segments = 4096;

// When the outputs are files of their own, neither the other output's nor the
// input's, the order in which their bytes reach them is not seen: each
// output's pages of a whole run of the input then go in one transfer.
bool outputs_stand_apart(ChannelTable& channels) {
    for (int output : {odd_channel, even_channel}) {
        const FileChannel* channel = channels.find(output);
        if (!channel || channel->device || same_file(channels, output, input_channel)) return false;
    }
    return !same_file(channels, odd_channel, even_channel);
}

// Sends each output its pieces, whose room reserve_all took. Should one
// output fail all the same (a device error), the other still gets its own,
// and the first failure is the one reported.
void send_pieces(ChannelTable& channels, std::span<OutputPieces> outputs,
                 const NoteCall& note_call) {
    std::exception_ptr failure;
    for (OutputPieces& output : outputs) {
        if (output.pieces.empty()) continue;
        try {
            if (!failure) note_call(output.call);
            put_pieces(channels, output.channel, output.pieces, true);
        } catch (const RunTimeError&) {
            if (!failure) failure = std::current_exception();
        }
        output.pieces.clear();
    }
    if (failure) std::rethrow_exception(failure);
}

// The room for each output's pieces is taken first, so that no write of the
// batch can fail for want of it. A write that the cache would take fails only
// when a write-back does, later, and meanwhile the other output gets more
// pages; and when both outputs get bytes, which fails first, and with which
// bytes in, follows from the order of the bytes alone. So without that room
// the batch goes byte run by byte run. Room for up to `ahead` bytes more is
// taken where it can be, for the batches to come.
bool reserve_all(ChannelTable& channels, std::span<OutputPieces> outputs, std::uint64_t ahead) {
    for (const OutputPieces& output : outputs) {
        if (output.pieces.empty()) continue;
        if (!reserve_room(channels, output.channel, total_size(output.pieces), ahead)) {
            for (const OutputPieces& taken : outputs) give_back_room(channels, taken.channel);
            return false;
        }
    }
    return true;
}

// Bulk writes put bytes in the files at other moments than the cache's
// write-backs would, and on a disk that fills up during the split the moment
// decides which output gets the last of the room. So they go on only while the
// outputs' file systems hold room for the whole rest of the input, from the
// run just read; an input whose end is not known (a device) gives no such
// assurance. Returns the bytes that follow the run, if they may go in bulk.
std::optional<std::uint64_t> room_for_the_rest(ChannelTable& channels, std::size_t run) {
    const std::optional<std::uint64_t> left = bytes_left(channels, input_channel);
    if (!left) return std::nullopt;
    const std::uint64_t rest = run + *left;
    if (!room_for(channels, odd_channel, rest) || !room_for(channels, even_channel, rest))
        return std::nullopt;
    return left;
}

void next_page(SplitState& state, TextScreen& screen, const NoteCall& note_call) {
    std::swap(state.current, state.other);
    state.page = static_cast<std::int16_t>(state.page + 1);
    show_progress(state, screen, note_call);
}

// From here on every byte goes through the caches, which then meet the disk as
// it would be without any room taken ahead.
void stop_gathering(ChannelTable& channels, bool& gather) {
    gather = false;
    give_back_room(channels, odd_channel);
    give_back_room(channels, even_channel);
}

// Copies a batch of segments to the outputs, as byte-by-byte copying would:
// the same bytes, the same progress rows, the same failure with the same
// bytes before it. `gather` goes false when gathered writes cannot keep that;
// `ahead` is how much of the input follows the batch.
void copy_batch(SplitState& state, ChannelTable& channels, TextScreen& screen,
                const NoteCall& note_call, std::span<const Segment> batch,
                std::span<OutputPieces> outputs, bool& gather, std::uint64_t ahead) {
    if (gather) {
        for (const Segment& segment : batch)
            outputs[static_cast<std::size_t>(segment.output)].pieces.push_back(segment.bytes);
        if (!reserve_all(channels, outputs, ahead)) {
            stop_gathering(channels, gather);
            for (OutputPieces& output : outputs) output.pieces.clear();
        }
        if (gather) {
            send_pieces(channels, outputs, note_call);
            for (const Segment& segment : batch) {
                state.byte = segment.bytes.back();
                if (segment.ends_page) next_page(state, screen, note_call);
            }
            return;
        }
    }
    for (const Segment& segment : batch) {
        const OutputPieces& output = outputs[static_cast<std::size_t>(segment.output)];
        note_call(output.call);
        put_run(channels, output.channel, segment.bytes);
        state.byte = segment.bytes.back();
        if (segment.ends_page) next_page(state, screen, note_call);
    }
}

} // namespace

void route_pages(SplitState& state, ChannelTable& channels, TextScreen& screen,
                 const NoteCall& note_call, std::size_t run_size) {
    std::vector<std::uint8_t> run(std::max<std::size_t>(run_size, 1));
    bool gather = outputs_stand_apart(channels);
    OutputPieces outputs[] = {{odd_channel, router_call::write_odd, {}},
                              {even_channel, router_call::write_even, {}}};
    std::vector<Segment> batch;
    batch.reserve(most_segments);
    for (;;) {
        check_ending_signal();
        // A run without a form feed changes nothing on the screen, yet the
        // progress rows drawn last must not wait for the end of the split.
        screen.keep_current();
        note_call(router_call::read);
        std::size_t count = get_run(channels, input_channel, run);
        note_call(router_call::test_end);
        if (at_end(channels, input_channel)) {
            state.byte = run[0];
            break;
        }
        std::optional<std::uint64_t> input_left;
        if (gather) {
            input_left = room_for_the_rest(channels, count);
            if (!input_left) stop_gathering(channels, gather);
        }
        std::span<const std::uint8_t> rest(run.data(), count);
        int output = odd_is_current(state) ? 0 : 1;
        while (!rest.empty()) {
            const void* found = std::memchr(rest.data(), form_feed, rest.size());
            std::size_t length = found
                                     ? static_cast<std::size_t>(
                                           static_cast<const std::uint8_t*>(found) - rest.data()) +
                                           1
                                     : rest.size();
            batch.push_back({rest.first(length), output, found != nullptr});
            if (found) output = 1 - output;
            rest = rest.subspan(length);
            if (batch.size() == most_segments || rest.empty()) {
                copy_batch(state, channels, screen, note_call, batch, outputs, gather,
                           input_left.value_or(0) + rest.size());
                batch.clear();
            }
        }
    }
    note_call(router_call::cut_tails);
    cut_stale_tail(channels, odd_channel);
    cut_stale_tail(channels, even_channel);
}

} // namespace foliator
