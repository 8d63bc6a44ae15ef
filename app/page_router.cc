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
    // Kept apart from the run: once the next run is read, the run's own
    // bytes are far from the processor's caches.
    std::uint8_t last_byte;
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

// A batch whose pieces go in bulk: each output's in one transfer, made on the
// writing thread while the next run is read and sorted. Its outcome and its
// pages, progress rows and all, are taken in before anything else reaches the
// outputs or the screen, so what is seen is what copying it at once shows.
struct BulkBatch {
    std::vector<Segment> segments;
    OutputPieces outputs[2] = {{odd_channel, router_call::write_odd, {}},
                               {even_channel, router_call::write_even, {}}};
    WritingThread::Job jobs[2];
    std::size_t job_count = 0;
    std::optional<std::size_t> job_of[2]; // each output's job, if it has one
    std::exception_ptr refused[2];        // an output whose pieces could not start
    bool in_hand = false;                 // handed to the writing thread, not taken in

    BulkBatch() { segments.reserve(most_segments); }
};

class Router {
public:
    Router(SplitState& state, ChannelTable& channels, TextScreen& screen, const NoteCall& note_call,
           bool gather)
        : state_(state), channels_(channels), screen_(screen), note_call_(note_call),
          gather_(gather) {
        if (gather_) writer_.emplace();
    }

    std::vector<Segment>& next_segments() { return batches_[next_].segments; }

    // The bytes of a run go in bulk only while the disks have room for the
    // rest of the input; how much follows the run, if they do.
    std::optional<std::uint64_t> check_room(std::size_t run) {
        if (!gather_) return std::nullopt;
        std::optional<std::uint64_t> left = room_for_the_rest(channels_, run);
        if (!left) stop_bulk();
        return left;
    }

    // Copies the segments gathered in next_segments(), as byte-by-byte
    // copying would: the same bytes, the same progress rows, the same failure
    // with the same bytes before it. `ahead` is how much of the input follows.
    void copy_next(std::uint64_t ahead) {
        take_in();
        BulkBatch& batch = batches_[next_];
        if (gather_) {
            for (const Segment& segment : batch.segments)
                batch.outputs[static_cast<std::size_t>(segment.output)].pieces.push_back(
                    segment.bytes);
            if (reserve_all(channels_, batch.outputs, ahead)) {
                hand_over(batch);
                next_ = 1 - next_;
                return;
            }
            for (OutputPieces& output : batch.outputs) output.pieces.clear();
            stop_bulk();
        }
        // The batch is empty afterwards whatever happens; its memory serves
        // the next one unless a failure ends the split.
        std::vector<Segment> segments;
        segments.swap(batch.segments);
        for (const Segment& segment : segments) {
            const OutputPieces& output = batch.outputs[static_cast<std::size_t>(segment.output)];
            note_call_(output.call);
            put_run(channels_, output.channel, segment.bytes);
            pass(segment);
        }
        segments.clear();
        segments.swap(batch.segments);
    }

    // Takes in the batch that the writing thread has, if any.
    void take_in() { take_in(batches_[1 - next_]); }

private:
    void stop_bulk() {
        take_in();
        stop_gathering(channels_, gather_);
    }

    // Hands each output's pieces, whose room reserve_all took, to the writing
    // thread; an output that cannot take them so gets them here and now.
    // Should one output fail all the same (a device error), the other still
    // gets its own, and the first failure is the one reported.
    void hand_over(BulkBatch& batch) {
        batch.job_count = 0;
        bool refused = false;
        for (std::size_t i = 0; i < 2; ++i) {
            const OutputPieces& output = batch.outputs[i];
            batch.job_of[i].reset();
            batch.refused[i] = nullptr;
            if (output.pieces.empty()) continue;
            try {
                if (!refused) note_call_(output.call);
                if (auto job = start_put_pieces(channels_, output.channel, output.pieces)) {
                    batch.job_of[i] = batch.job_count;
                    batch.jobs[batch.job_count++] = *job;
                } else {
                    for (auto piece : output.pieces) put_run(channels_, output.channel, piece);
                }
            } catch (const RunTimeError&) {
                batch.refused[i] = std::current_exception();
                refused = true;
            }
        }
        writer_->start({batch.jobs, batch.job_count});
        batch.in_hand = true;
        if (refused) take_in(batch);
    }

    // The batch's outcome, output by output (a failed write raises here with
    // its own location), and then its pages.
    void take_in(BulkBatch& batch) {
        if (!batch.in_hand) return;
        batch.in_hand = false;
        writer_->finish();
        std::exception_ptr failure;
        for (std::size_t i = 0; i < 2; ++i) {
            const OutputPieces& output = batch.outputs[i];
            try {
                if (batch.refused[i]) {
                    if (!failure) note_call_(output.call);
                    std::rethrow_exception(batch.refused[i]);
                }
                if (!batch.job_of[i]) continue;
                if (!failure) note_call_(output.call);
                finish_put_pieces(channels_, output.channel, batch.jobs[*batch.job_of[i]]);
            } catch (const RunTimeError&) {
                if (!failure) failure = std::current_exception();
            }
        }
        for (OutputPieces& output : batch.outputs) output.pieces.clear();
        std::vector<Segment> segments;
        segments.swap(batch.segments);
        if (!failure)
            for (const Segment& segment : segments) pass(segment);
        segments.clear();
        segments.swap(batch.segments);
        if (failure) std::rethrow_exception(failure);
    }

    void pass(const Segment& segment) {
        state_.byte = segment.last_byte;
        if (segment.ends_page) next_page(state_, screen_, note_call_);
    }

    SplitState& state_;
    ChannelTable& channels_;
    TextScreen& screen_;
    const NoteCall& note_call_;
    bool gather_;
    BulkBatch batches_[2];
    std::size_t next_ = 0;
    std::optional<WritingThread> writer_; // last, so that it is done with first
};

} // namespace

void route_pages(SplitState& state, ChannelTable& channels, TextScreen& screen,
                 const NoteCall& note_call, std::size_t run_size) {
    // Two runs: one is read and sorted while the other's pages are written.
    std::vector<std::uint8_t> runs[2];
    for (auto& run : runs) run.resize(std::max<std::size_t>(run_size, 1));
    std::size_t current = 0;
    Location noted_last;
    const NoteCall note = [&](Location at) {
        noted_last = at;
        note_call(at);
    };
    Router router(state, channels, screen, note, outputs_stand_apart(channels));
    // The output of the page under way; the state follows it as the pages
    // are taken in, which may be a batch later.
    int output = odd_is_current(state) ? 0 : 1;
    try {
        for (;;) {
            check_ending_signal();
            // A run without a form feed changes nothing on the screen, yet
            // the progress rows drawn last must not wait for the end of the
            // split.
            screen.keep_current();
            std::vector<std::uint8_t>& run = runs[current];
            note(router_call::read);
            std::size_t count = get_run(channels, input_channel, run);
            note(router_call::test_end);
            if (at_end(channels, input_channel)) {
                router.take_in();
                state.byte = run[0];
                break;
            }
            std::optional<std::uint64_t> input_left = router.check_room(count);
            std::span<const std::uint8_t> rest(run.data(), count);
            while (!rest.empty()) {
                const void* found = std::memchr(rest.data(), form_feed, rest.size());
                std::size_t length =
                    found ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) -
                                                     rest.data()) +
                                1
                          : rest.size();
                std::vector<Segment>& segments = router.next_segments();
                segments.push_back(
                    {rest.first(length), output, found != nullptr, rest[length - 1]});
                if (found) output = 1 - output;
                rest = rest.subspan(length);
                if (segments.size() == most_segments || rest.empty())
                    router.copy_next(input_left.value_or(0) + rest.size());
            }
            current = 1 - current;
        }
    } catch (...) {
        // Whatever ends the split came after the pages in hand, which are
        // taken in first; had their write failed, that failure came first
        // and is the one that ends the split. Otherwise the report names the
        // call that failed, as before.
        const Location failed_at = noted_last;
        router.take_in();
        note_call(failed_at);
        throw;
    }
    note(router_call::cut_tails);
    cut_stale_tail(channels, odd_channel);
    cut_stale_tail(channels, even_channel);
}

} // namespace foliator
