#include "runtime/output_pair_sink.h"

#include "platform/files/output_pair_writer.h"
#include "platform/text/page_sort.h"
#include "runtime/file_channels.h"

#include <algorithm>
#include <cstring>

namespace foliator {

namespace {

// When the outputs are files of their own, neither the other output's nor the
// input's, the order in which their bytes reach them is not seen: each
// output's pages of a whole run may then go in one write. So may those of a
// memory device that keeps nothing (\DEV\NULL, even as both outputs). Any
// other device keeps a write per page: a FIFO, a terminal or a printer port
// shows the order of its bytes when both outputs are that one device.
bool outputs_stand_apart(const ChannelTable& channels, const OutputPair& pair) {
    for (int output : {pair.odd, pair.even}) {
        const FileChannel* channel = channels.find(output);
        if (!channel) return false;
        if (channel->device ? !discards_writes(channels, output)
                            : same_file(channels, output, pair.input))
            return false;
    }
    return !same_file(channels, pair.odd, pair.even);
}

} // namespace

OutputPairSink::OutputPairSink(ChannelTable& channels, const OutputPair& pair,
                               const NoteCall& notes, PagesTaken& pages, std::size_t run_size)
    : channels_(channels), pair_(pair), notes_(notes), pages_(pages),
      run_size_(std::max<std::size_t>(run_size, 1)) {
    if (outputs_stand_apart(channels, pair))
        writer_ = start_pair_writer(channels, pair.odd, pair.even, run_size_);
    if (writer_) {
        run_ = writer_->run_buffer();
    } else {
        own_run_ = IoArena({run_size_});
        run_ = own_run_.part(0);
    }
}

OutputPairSink::~OutputPairSink() = default;

void OutputPairSink::put(std::size_t length, PageOutput& output) {
    // A run that would take an output to its position limit goes page by
    // page, so that the limit is met at its byte.
    const std::span<const std::uint8_t> run(run_, length);
    if (!writer_ || !below_position_limit(channels_, pair_.odd, writer_->held(0) + length) ||
        !below_position_limit(channels_, pair_.even, writer_->held(1) + length)) {
        finish(output);
        put_page_by_page(run, output);
        return;
    }
    // Bytes wait for the next run only where it comes at once: after a short
    // run, or one from a device or a FIFO, the input may keep the split
    // waiting, and the pages in hand must be in and shown meanwhile.
    const FileChannel* input = channels_.find(pair_.input);
    put_through_writer(run, output, length < run_size_ || !input || input->device);
}

void OutputPairSink::finish(PageOutput& output) {
    if (writer_ && !writer_->holds_nothing()) put_through_writer({}, output, true);
}

void OutputPairSink::put_through_writer(std::span<const std::uint8_t> run, PageOutput& output,
                                        bool all) {
    const FileChannel* odd = channels_.find(pair_.odd);
    const FileChannel* even = channels_.find(pair_.even);
    const std::uint64_t stored[2] = {odd->position, even->position};
    const PairPut put = writer_->put(run, static_cast<unsigned>(index(output)), stored, all);
    output = static_cast<PageOutput>(put.page);
    settle_pair_put(channels_, pair_.odd, pair_.even, put);
    if (put.form_feeds) pages_.pages_ended(put.form_feeds);
    if (put.failed >= 0) notes_(put.failed == 0 ? pair_.write_odd : pair_.write_even);
    raise_pair_failure(channels_, pair_.odd, pair_.even, put);
}

// Each page's share of the run in its turn through the channels, told as
// soon as it is in.
void OutputPairSink::put_page_by_page(std::span<const std::uint8_t> run, PageOutput& output) {
    while (!run.empty()) {
        const std::size_t length = page_share(run);
        const bool ended = run[length - 1] == form_feed;
        const bool odd = output == PageOutput::odd;
        notes_(odd ? pair_.write_odd : pair_.write_even);
        put_run(channels_, odd ? pair_.odd : pair_.even, run.first(length));
        run = run.subspan(length);
        if (ended) {
            output = other(output);
            pages_.pages_ended(1);
        }
    }
}

} // namespace foliator
