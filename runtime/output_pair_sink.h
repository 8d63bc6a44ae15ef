#pragma once

#include "platform/process/processors.h"
#include "runtime/call_notes.h"
#include "runtime/run_time_error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace foliator {

class ChannelTable;
class WritingThread;

// Which output takes a page. It is also the place of that output's entry
// wherever something is kept once per output, never a channel number.
enum class PageOutput : std::uint8_t { odd = 0, even = 1 };
constexpr PageOutput other(PageOutput output) {
    return output == PageOutput::odd ? PageOutput::even : PageOutput::odd;
}
constexpr std::size_t index(PageOutput output) { return static_cast<std::size_t>(output); }

// One page's share of a run of the input: up to and with the form feed that
// ends the page, or up to the end of the run.
struct PageSegment {
    std::span<const std::uint8_t> bytes;
    PageOutput output;
    bool ends_page;
    // Kept apart from the run: once the next run is read, the run's own
    // bytes are far from the processor's caches.
    std::uint8_t last_byte;
};

// Told of the segments, in their order, once their bytes are in their
// outputs: a batch's at once, or one at a time.
class PagesTaken {
public:
    virtual void taken(std::span<const PageSegment> segments) = 0;

protected:
    ~PagesTaken() = default;
};

// The channels of a split and the calls that write to each output.
struct OutputPair {
    int input;
    int odd;
    int even;
    Location write_odd;
    Location write_even;
};

// The two outputs of a split as one place that takes the pages of each run
// of the input. What reaches the files, in which order, and which failure
// ends the split with which bytes in, is what writing each segment at once
// would leave: the sink only chooses how. When the outputs are plain files of
// their own, a run's pages go in one gathered transfer per output, made on the
// writing thread while the next run is read and sorted, for as long as the
// disks hold room for the rest of the input; otherwise, and from then on,
// every segment goes through the channels' caches at once. A segment is told
// to PagesTaken only once its bytes are in, so whatever the split shows
// follows what the files hold.
class OutputPairSink {
public:
    // A batch holds at most this many segments, so that a run of tiny pages
    // needs no more memory than one of large pages.
    static constexpr std::size_t most_segments = 16384;

    // The runs of the input are at most `run_size` bytes (at least one).
    OutputPairSink(ChannelTable& channels, const OutputPair& pair, CallNotes& notes,
                   PagesTaken& pages, std::size_t run_size);
    ~OutputPairSink();
    OutputPairSink(const OutputPairSink&) = delete;
    OutputPairSink& operator=(const OutputPairSink&) = delete;

    // Where to read the next run of the input: one of two buffers in turn,
    // one read and sorted while the other's pages are written.
    std::span<std::uint8_t> next_run();
    // A run of `length` bytes was read into next_run(); its segments follow.
    void start_run(std::size_t length);
    // In bulk, pieces this short are copied together into their output's
    // buffer of the batch, which holds this much: on short pages each
    // transfer then takes a few pieces of many pages, where the kernel would
    // take thousands of tiny ones in turn. A batch ends before its short
    // pieces overflow the buffers.
    static constexpr std::size_t copied_piece = 256;
    static constexpr std::size_t copied_bytes = 1024 * 1024;

    // Inline: on tiny pages it comes for every byte.
    void put(const PageSegment& segment) {
        // The writing thread read this memory at the batch before last: on
        // tiny pages the writes that take it back would come one at a time.
        const std::size_t ahead = filling_->size() + fetch_ahead;
        if (ahead < filling_->capacity()) fetch_for_writing(filling_->data() + ahead);
        filling_->push_back(segment);
        const std::size_t size = segment.bytes.size();
        filling_bytes_[index(segment.output)] += size;
        run_left_ -= size;
        if (size <= copied_piece) short_bytes_ += size;
        if (filling_->size() == most_segments || run_left_ == 0 ||
            short_bytes_ > copied_bytes - copied_piece)
            copy_next();
    }
    // Everything put so far is in its output and told; false when nothing was
    // still on its way. A failed write raises here, noted at its own call.
    // An ending signal cuts the wait for the writing thread short and ends
    // the program: the write under way is then left to itself, with
    // everything it uses, for the rest of the run.
    bool take_in();
    // An output that was not the input keeps nothing of an earlier, longer
    // content beyond what this split wrote to it, through either output.
    void cut_stale_tails();

private:
    static constexpr std::size_t fetch_ahead = 1024 / sizeof(PageSegment);
    struct Batch;

    void copy_next();
    void copy_at_once(Batch& batch);
    void stop_bulk();
    void hand_over(Batch& batch, std::uint64_t ahead);
    bool take_in(Batch& batch);
    bool ran_out(const Batch& batch) const;
    void copy_rest_at_once(Batch& batch);
    void pass(Batch& batch);

    ChannelTable& channels_;
    OutputPair pair_;
    CallNotes& notes_;
    PagesTaken& pages_;
    bool bulk_;
    std::optional<std::uint64_t> input_left_; // after the run, while in bulk
    std::size_t run_left_ = 0;                // of the run, not yet put
    std::size_t short_bytes_ = 0;             // of the batch's short pieces
    // The batches and the runs whose bytes they hold, in one place.
    struct Buffers;
    std::unique_ptr<Buffers> buffers_;
    Batch* batches_;
    std::size_t next_run_ = 0;
    bool abandoned_ = false; // a write under way when an ending signal came
    std::size_t next_ = 0;
    std::vector<PageSegment>* filling_;     // the segments of batches_[next_]
    std::uint64_t* filling_bytes_;          // and its bytes for each output
    std::unique_ptr<WritingThread> writer_; // last, so that it is done with first
};

} // namespace foliator
