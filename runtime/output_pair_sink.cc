#include "runtime/output_pair_sink.h"

#include "platform/files/gathered_write.h"
#include "platform/files/writing_thread.h"
#include "runtime/file_channels.h"
#include "runtime/lifecycle.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

namespace foliator {

namespace {

// When the outputs are files of their own, neither the other output's nor the
// input's, the order in which their bytes reach them is not seen: each
// output's pages of a whole run of the input may then go in one transfer. So
// may those of a memory device that keeps nothing (\DEV\NULL, even as both
// outputs): it shows neither the order nor the grouping of its bytes, and it
// takes or refuses each write at once. Any other device keeps a write per
// segment: a FIFO, a terminal or a printer port shows the order of its bytes
// when both outputs are that one device, and one that blocks would hold the
// writing thread where the channel's own waits keep the screen current.
bool outputs_stand_apart(const ChannelTable& channels, const OutputPair& pair) {
    for (int output : {pair.odd, pair.even}) {
        const FileChannel* channel = channels.find(output);
        if (!channel) return false;
        if (channel->device ? !keeps_nothing(channels, output)
                            : same_file(channels, output, pair.input))
            return false;
    }
    return !same_file(channels, pair.odd, pair.even);
}

// Bulk writes put bytes in the files at other moments than the caches'
// write-backs would, and on a disk that fills up during the split the moment
// decides which output gets the last of the room. So they go on only while the
// outputs' file systems hold room for the whole rest of the input, from the
// run just read; an input whose end is not known (a device) gives no such
// assurance. A device that keeps nothing needs no room. Returns the bytes that
// follow the run, if they may go in bulk.
std::optional<std::uint64_t> room_for_the_rest(const ChannelTable& channels, const OutputPair& pair,
                                               std::size_t run) {
    const std::optional<std::uint64_t> left = bytes_left(channels, pair.input);
    if (!left) return std::nullopt;
    const std::uint64_t rest = run + *left;
    for (int output : {pair.odd, pair.even})
        if (!keeps_nothing(channels, output) && !room_for(channels, output, rest))
            return std::nullopt;
    return left;
}

// The place, among the batch's segments, of the one that holds byte `count`
// of `output`'s bytes in the batch: the first that did not go in whole.
std::size_t segment_at(std::span<const PageSegment> segments, PageOutput output,
                       std::uint64_t count) {
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].output != output) continue;
        const std::size_t size = segments[i].bytes.size();
        if (size > count) return i;
        count -= size;
    }
    return segments.size();
}

// The bytes of `output` in the segments before the one at `stop`.
std::uint64_t bytes_before(std::span<const PageSegment> segments, PageOutput output,
                           std::size_t stop) {
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < stop; ++i)
        if (segments[i].output == output) count += segments[i].bytes.size();
    return count;
}

// Cuts pieces to their first `count` bytes.
void keep_first(std::vector<std::span<const std::uint8_t>>& pieces, std::uint64_t count) {
    std::size_t kept = 0;
    for (; kept < pieces.size() && count > 0; ++kept) {
        if (pieces[kept].size() >= count) {
            pieces[kept] = pieces[kept].first(static_cast<std::size_t>(count));
            count = 0;
        } else {
            count -= pieces[kept].size();
        }
    }
    pieces.resize(kept);
}

} // namespace

// The segments of one batch and, when they go in bulk, each output's
// pieces and what the writing thread did with them.
struct OutputPairSink::Batch {
    std::vector<PageSegment> segments;
    std::vector<std::span<const std::uint8_t>> pieces[2];
    // Each output's short pieces side by side, in room that never moves, so
    // that the pieces that point into it stay good.
    struct Copied {
        std::unique_ptr<std::uint8_t[]> bytes =
            std::make_unique_for_overwrite<std::uint8_t[]>(copied_bytes);
        std::size_t size = 0;
    } copied[2];
    // Each output's bytes among the segments.
    std::uint64_t bytes[2] = {};
    // Appends segments' bytes to an output's pieces, the short ones copied
    // side by side into its buffer, where each stretch of them is one piece.
    // What it changes stays in locals until the end, which the stores into
    // the copied bytes would otherwise make it load again for every piece.
    class Gathering {
    public:
        Gathering(Batch& batch, std::size_t output)
            : list_(batch.pieces[output]), buffer_(batch.copied[output]),
              room_(buffer_.bytes.get()), used_(buffer_.size), open_(used_) {}
        ~Gathering() {
            close_stretch();
            buffer_.size = used_;
        }
        Gathering(const Gathering&) = delete;
        Gathering& operator=(const Gathering&) = delete;
        // Inline: on tiny pages it comes for every byte.
        void add(std::span<const std::uint8_t> bytes) {
            if (bytes.size() > copied_piece || used_ + bytes.size() > copied_bytes) {
                close_stretch();
                list_.push_back(bytes);
                return;
            }
            // A form feed alone is the commonest short piece.
            if (bytes.size() == 1)
                room_[used_] = bytes[0];
            else
                std::memcpy(room_ + used_, bytes.data(), bytes.size());
            used_ += bytes.size();
        }

    private:
        void close_stretch() {
            if (used_ > open_) list_.push_back({room_ + open_, used_ - open_});
            open_ = used_;
        }

        std::vector<std::span<const std::uint8_t>>& list_;
        Copied& buffer_;
        std::uint8_t* const room_;
        std::size_t used_; // of the buffer
        std::size_t open_; // where the stretch not yet in the list starts
    };
    // An output's pieces, from its segments: made where the output's bytes
    // are written, which for a file is its writing thread, so that the
    // thread that reads and sorts the input does not copy the short pages
    // too. Allocates nothing, and so cannot throw.
    static constexpr std::size_t read_ahead = 16; // segments
    void gather(std::size_t output) {
        Gathering pieces_of(*this, output);
        const std::size_t count = segments.size();
        for (std::size_t i = 0; i < count; ++i) {
            // The pages' bytes were read on other processors: asked for
            // ahead, they come while the pieces before them are copied.
            if (i + read_ahead < count) __builtin_prefetch(segments[i + read_ahead].bytes.data());
            if (index(segments[i].output) == output) pieces_of.add(segments[i].bytes);
        }
    }
    // Both outputs' pieces in one pass, for one thread that writes both.
    void gather_both() {
        Gathering odd(*this, 0);
        Gathering even(*this, 1);
        for (const PageSegment& segment : segments)
            (segment.output == PageOutput::odd ? odd : even).add(segment.bytes);
    }
    void clear_pieces() {
        for (auto& list : pieces) list.clear();
        for (auto& buffer : copied) buffer.size = 0;
        for (auto& count : bytes) count = 0;
    }
    WritingThread::Job jobs[2];
    std::size_t job_count = 0;
    std::optional<std::size_t> job_of[2]; // each output's job, if it has one
    std::exception_ptr refused[2];        // an output whose pieces could not start
    bool in_hand = false;                 // handed to the writing thread, not taken in
    bool room_in_writes = false;          // the files' writes take their own room
};

struct OutputPairSink::Buffers {
    Batch batches[2];
    // Left as they come: a run is read before any of its bytes is used,
    // and a short file touches only the start of each.
    std::unique_ptr<std::uint8_t[]> runs[2];
    std::size_t run_size = 0;
};

OutputPairSink::OutputPairSink(ChannelTable& channels, const OutputPair& pair, CallNotes& notes,
                               PagesTaken& pages, std::size_t run_size)
    : channels_(channels), pair_(pair), notes_(notes), pages_(pages),
      bulk_(outputs_stand_apart(channels, pair)), buffers_(std::make_unique<Buffers>()),
      batches_(buffers_->batches) {
    buffers_->run_size = std::max<std::size_t>(run_size, 1);
    for (std::size_t i = 0; i < 2; ++i) {
        batches_[i].segments.reserve(most_segments);
        for (auto& list : batches_[i].pieces) list.reserve(most_segments);
        buffers_->runs[i] = std::make_unique_for_overwrite<std::uint8_t[]>(buffers_->run_size);
    }
    filling_ = &batches_[next_].segments;
    filling_bytes_ = batches_[next_].bytes;
    if (bulk_) writer_ = std::make_unique<WritingThread>();
}

OutputPairSink::~OutputPairSink() {
    if (!abandoned_) return;
    // The writing thread may still be in the write that the ending signal
    // cut short: what it writes from, and the thread itself, stay until the
    // program, which is ending, is gone.
    static_cast<void>(writer_.release());
    static_cast<void>(buffers_.release());
}

std::span<std::uint8_t> OutputPairSink::next_run() {
    std::uint8_t* run = buffers_->runs[next_run_].get();
    next_run_ = 1 - next_run_;
    return {run, buffers_->run_size};
}

void OutputPairSink::start_run(std::size_t length) {
    run_left_ = length;
    if (!bulk_) return;
    input_left_ = room_for_the_rest(channels_, pair_, length);
    if (!input_left_) stop_bulk();
}

bool OutputPairSink::take_in() { return !abandoned_ && take_in(batches_[1 - next_]); }

void OutputPairSink::cut_stale_tails() {
    for (int output : {pair_.odd, pair_.even}) {
        const FileChannel* channel = channels_.find(output);
        if (!channel || channel->device || same_file(channels_, output, pair_.input)) continue;
        std::uint64_t furthest = channel->position;
        const int partner = output == pair_.odd ? pair_.even : pair_.odd;
        if (same_file(channels_, output, partner))
            furthest = std::max(furthest, channels_.find(partner)->position);
        cut_file(channels_, output, furthest);
    }
}

// The room for each output's pieces is taken first, so that no write of the
// batch can fail for want of it. A write that the cache would take fails only
// when a write-back does, later, and meanwhile the other output gets more
// pages; and when both outputs get bytes, which fails first, and with which
// bytes in, follows from the order of the bytes alone. So without that room
// the batch goes segment by segment, as it does when a device's pieces would
// reach the position limit, which raises at its own byte. Room for the bytes
// still to come is taken where it can be, for the batches that follow, by the
// writing thread once the batch is in: taking it costs about as much as the
// write on tmpfs, where it makes the file system's pages, and on this thread
// it would hold up reading the input. Here it is taken only where that room
// does not reach.
void OutputPairSink::copy_next() {
    short_bytes_ = 0;
    take_in();
    Batch& batch = batches_[next_];
    if (bulk_) {
        const std::uint64_t ahead = input_left_.value_or(0) + run_left_;
        const int outputs[2] = {pair_.odd, pair_.even};
        auto needs_no_room = [&](std::size_t i, auto&& room_taken) {
            const std::uint64_t length = batch.bytes[i];
            return length == 0 || takes_pieces_at_once(channels_, outputs[i], length) ||
                   room_taken(outputs[i], length);
        };
        batch.room_in_writes = true;
        for (std::size_t i = 0; i < 2 && batch.room_in_writes; ++i)
            batch.room_in_writes = needs_no_room(i, [&](int output, std::uint64_t length) {
                return writes_take_their_room(channels_, output, length);
            });
        bool reserved = batch.room_in_writes;
        if (!reserved) {
            reserved = true;
            for (std::size_t i = 0; i < 2 && reserved; ++i)
                reserved = needs_no_room(i, [&](int output, std::uint64_t length) {
                    return reserve_room(channels_, output, length, 0);
                });
        }
        if (reserved) {
            hand_over(batch, batch.room_in_writes ? 0 : ahead);
            next_ = 1 - next_;
            filling_ = &batches_[next_].segments;
            filling_bytes_ = batches_[next_].bytes;
            return;
        }
        stop_bulk();
    }
    // Pieces of segments put while in bulk, if bulk stopped since.
    batch.clear_pieces();
    copy_at_once(batch);
}

// Each segment in its turn through the caches, told as soon as it is in. The
// batch is empty afterwards whatever happens; its memory serves the next one
// unless a failure ends the split.
void OutputPairSink::copy_at_once(Batch& batch) {
    std::vector<PageSegment> segments;
    segments.swap(batch.segments);
    for (const PageSegment& segment : segments) {
        const bool odd = segment.output == PageOutput::odd;
        notes_(odd ? pair_.write_odd : pair_.write_even);
        put_run(channels_, odd ? pair_.odd : pair_.even, segment.bytes);
        pages_.taken({&segment, 1});
    }
    segments.clear();
    segments.swap(batch.segments);
}

// From here on every byte goes through the caches, which then meet the disk
// as it would be without any room taken ahead.
void OutputPairSink::stop_bulk() {
    take_in();
    bulk_ = false;
    input_left_.reset();
    give_back_room(channels_, pair_.odd);
    give_back_room(channels_, pair_.even);
}

// Hands each output's pieces, whose room is taken, to the writing thread; an
// output that cannot take them so gets them here and now. Should one output
// fail all the same (a device error), the other still gets its own, and the
// first failure is the one reported. A device that keeps nothing is written
// here, first: such a write costs next to nothing, and when it fails (a full
// device) the other output then gets only the bytes that come before the
// failure in the input, as writing each segment at once would leave it.
void OutputPairSink::hand_over(Batch& batch, std::uint64_t ahead) {
    batch.job_count = 0;
    bool refused = false;
    const int outputs[2] = {pair_.odd, pair_.even};
    const bool sinks[2] = {keeps_nothing(channels_, pair_.odd),
                           keeps_nothing(channels_, pair_.even)};
    const std::size_t order[2] = {sinks[1] && !sinks[0] ? 1u : 0u, sinks[1] && !sinks[0] ? 0u : 1u};
    std::size_t written_here = 0;    // the first jobs, made already
    std::optional<std::size_t> stop; // the first segment that did not go in
    for (std::size_t i : order) {
        batch.job_of[i].reset();
        batch.refused[i] = nullptr;
        // The pieces are gathered here, or by the writing thread.
        bool gathered = false;
        auto gather_here = [&] {
            if (!gathered) batch.gather(i);
            gathered = true;
        };
        std::uint64_t total = batch.bytes[i];
        if (stop) {
            gather_here();
            keep_first(batch.pieces[i],
                       bytes_before(batch.segments, static_cast<PageOutput>(i), *stop));
            total = total_size(batch.pieces[i]);
        }
        if (total == 0) continue;
        try {
            if (!refused) notes_(i == 0 ? pair_.write_odd : pair_.write_even);
            if (auto job = start_put_pieces(channels_, outputs[i], total, ahead)) {
                batch.job_of[i] = batch.job_count;
                WritingThread::Job& made = batch.jobs[batch.job_count++] = *job;
                if (gathered || sinks[i]) {
                    gather_here();
                    made.pieces = batch.pieces[i];
                } else {
                    made.prepare = [&batch, i](WritingThread::Job& job) {
                        batch.gather(i);
                        job.pieces = batch.pieces[i];
                    };
                }
                if (sinks[i]) {
                    made.outcome = write_gathered(*made.disk, made.fd, made.position, made.pieces);
                    ++written_here;
                    if (made.outcome.count < total_size(made.pieces))
                        stop = segment_at(batch.segments, static_cast<PageOutput>(i),
                                          made.outcome.count);
                }
            } else {
                gather_here();
                for (auto piece : batch.pieces[i]) put_run(channels_, outputs[i], piece);
            }
        } catch (const RunTimeError&) {
            batch.refused[i] = std::current_exception();
            refused = true;
        }
    }
    // A batch of tiny pages holds few bytes, which one thread writes to both
    // files in less time than a second thread takes to wake.
    constexpr std::uint64_t side_by_side_bytes = 128 * 1024;
    const bool side_by_side = batch.bytes[0] + batch.bytes[1] >= side_by_side_bytes;
    WritingThread::Job* jobs = batch.jobs;
    if (!side_by_side && batch.job_count - written_here == 2 && jobs[written_here].prepare &&
        jobs[written_here + 1].prepare) {
        // That thread gathers the pieces of both in one pass over the batch.
        jobs[written_here].prepare = [&batch](WritingThread::Job&) {
            batch.gather_both();
            for (std::size_t i = 0; i < 2; ++i)
                batch.jobs[*batch.job_of[i]].pieces = batch.pieces[i];
        };
        jobs[written_here + 1].prepare = nullptr;
    }
    if (batch.job_count > written_here)
        writer_->start(std::span(batch.jobs).subspan(written_here, batch.job_count - written_here),
                       side_by_side);
    batch.in_hand = true;
    if (refused) take_in(batch);
}

// The batch's outcome, output by output (a failed write raises here, noted at
// its own call), and then its pages. Only a failure is noted: a batch taken in
// after another call failed leaves that call the one reported.
bool OutputPairSink::take_in(Batch& batch) {
    if (!batch.in_hand) return false;
    if (!writer_->finish(channels_.host().waits().without_screen())) {
        abandoned_ = true;
        check_ending_signal(channels_.host().waits());
        raise_error(err::device_io_error);
    }
    batch.in_hand = false;
    if (batch.room_in_writes && !batch.refused[0] && !batch.refused[1] && ran_out(batch)) {
        copy_rest_at_once(batch);
        return true;
    }
    const int outputs[2] = {pair_.odd, pair_.even};
    std::exception_ptr failure;
    std::size_t failed = 0;
    std::size_t stop = batch.segments.size(); // the first segment that did not go in
    for (std::size_t i = 0; i < 2; ++i) {
        try {
            if (batch.refused[i]) std::rethrow_exception(batch.refused[i]);
            if (batch.job_of[i])
                finish_put_pieces(channels_, outputs[i], batch.jobs[*batch.job_of[i]]);
        } catch (const RunTimeError&) {
            const std::uint64_t in =
                batch.job_of[i] ? batch.jobs[*batch.job_of[i]].outcome.count : 0;
            const std::size_t at = segment_at(batch.segments, static_cast<PageOutput>(i), in);
            if (!failure || at < stop) {
                failure = std::current_exception();
                failed = i;
                stop = at;
            }
        }
    }
    batch.clear_pieces();
    if (failure) {
        // The segments before the failure are in, and told as writing each
        // at once would have told them.
        batch.segments.resize(stop);
        pass(batch);
        notes_(failed == 0 ? pair_.write_odd : pair_.write_even);
        std::rethrow_exception(failure);
    }
    pass(batch);
    return true;
}

bool OutputPairSink::ran_out(const Batch& batch) const {
    for (std::size_t i = 0; i < 2; ++i)
        if (batch.job_of[i] &&
            batch.jobs[*batch.job_of[i]].outcome.failure == HostFailure::no_space)
            return true;
    return false;
}

// A write that took its room as it went ran out of it: the bytes of both
// outputs from the first segment that did not go in whole are cut off again,
// the segments before it are told, and from there on the split goes segment by
// segment through the caches, which meet the disk's end in the order of the
// input, as writing each segment at once does. The bytes cut off came after
// the files' ends, so the files are as if they had never come.
void OutputPairSink::copy_rest_at_once(Batch& batch) {
    std::size_t stop = batch.segments.size();
    for (std::size_t i = 0; i < 2; ++i) {
        if (!batch.job_of[i]) continue;
        const WritingThread::Job& job = batch.jobs[*batch.job_of[i]];
        if (job.outcome.count < total_size(job.pieces))
            stop = std::min(
                stop, segment_at(batch.segments, static_cast<PageOutput>(i), job.outcome.count));
    }
    const int outputs[2] = {pair_.odd, pair_.even};
    for (std::size_t i = 0; i < 2; ++i) {
        if (!batch.job_of[i]) continue;
        keep_put_pieces(channels_, outputs[i], batch.jobs[*batch.job_of[i]],
                        bytes_before(batch.segments, static_cast<PageOutput>(i), stop));
    }
    batch.clear_pieces();
    const std::vector<PageSegment> rest(batch.segments.begin() + static_cast<std::ptrdiff_t>(stop),
                                        batch.segments.end());
    batch.segments.resize(stop);
    pass(batch);
    stop_bulk();
    batch.segments.assign(rest.begin(), rest.end());
    copy_at_once(batch);
}

void OutputPairSink::pass(Batch& batch) {
    std::vector<PageSegment> segments;
    segments.swap(batch.segments);
    pages_.taken(segments);
    segments.clear();
    segments.swap(batch.segments);
}

} // namespace foliator
