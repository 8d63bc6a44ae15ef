#pragma once

#include "platform/files/io_arena.h"
#include "runtime/call_notes.h"
#include "runtime/run_time_error.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace foliator {

class ChannelTable;
class OutputPairWriter;

// Which output takes a page. It is also the place of that output's entry
// wherever something is kept once per output, never a channel number.
enum class PageOutput : std::uint8_t { odd = 0, even = 1 };
constexpr PageOutput other(PageOutput output) {
    return output == PageOutput::odd ? PageOutput::even : PageOutput::odd;
}
constexpr std::size_t index(PageOutput output) { return static_cast<std::size_t>(output); }

// Told of the pages that ended, in their order, once their bytes are in
// their outputs: a run's at once, or one at a time.
class PagesTaken {
public:
    virtual void pages_ended(std::uint64_t count) = 0;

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

// The two outputs of a split as one place that takes each run of the input.
// What reaches the files, and which failure ends the split with which bytes
// in, is what writing each page's share of the run at once would leave: the
// sink only chooses how. When the outputs are plain files of their own or
// devices that keep nothing, each file's pages gather in a buffer and go in
// large writes (OutputPairWriter); otherwise page by page through the
// channels. Pages are told to PagesTaken only once their bytes are in, so
// whatever the split shows follows what the files hold.
class OutputPairSink {
public:
    // The runs of the input are at most `run_size` bytes (at least one).
    OutputPairSink(ChannelTable& channels, const OutputPair& pair, const NoteCall& notes,
                   PagesTaken& pages, std::size_t run_size);
    ~OutputPairSink();
    OutputPairSink(const OutputPairSink&) = delete;
    OutputPairSink& operator=(const OutputPairSink&) = delete;

    // Where to read the next run of the input.
    std::span<std::uint8_t> run_buffer() { return {run_, run_size_}; }
    // Puts the first `length` bytes of run_buffer(). `output` is the output
    // of the page under way after the bytes taken. A file's bytes may wait
    // in the writer for later runs: pages are told once all their bytes and
    // all before them are in. A failed write raises, noted at its own call,
    // after the pages before it are told.
    void put(std::size_t length, PageOutput& output);
    // Puts the bytes that wait, at every end of the split.
    void finish(PageOutput& output);

private:
    void put_through_writer(std::span<const std::uint8_t> run, PageOutput& output, bool all);
    void put_page_by_page(std::span<const std::uint8_t> run, PageOutput& output);

    ChannelTable& channels_;
    OutputPair pair_;
    const NoteCall& notes_;
    PagesTaken& pages_;
    std::size_t run_size_;
    IoArena own_run_; // where no writer holds the run
    std::uint8_t* run_ = nullptr;
    std::unique_ptr<OutputPairWriter> writer_; // when the outputs stand apart
};

} // namespace foliator
