#pragma once

#include "platform/files/host_files.h"
#include "platform/files/io_arena.h"
#include "platform/host_failure.h"
#include "platform/text/page_sort.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace foliator {

// What a put left: each output's position after its last stored byte, the
// pages newly in both outputs with every byte before them, and the output of
// the page under way after the bytes taken; on a failure, the output whose
// next byte could not be stored, and why (the page is then the one at the
// stop).
struct PairPut {
    std::uint64_t positions[2] = {};
    std::uint64_t form_feeds = 0;
    unsigned page = 0;
    int failed = -1;
    HostFailure failure = HostFailure::none;
};

// The two outputs of a split, each a plain file that no other handle shares
// or a device that keeps nothing. Each file's pages are sorted into a buffer
// of its own and written when they reach the next edge of the file (a
// multiple of a quarter of the run size), so that the files take large
// writes that end on block edges; where the file system gains from it, their
// space is reserved well ahead of the writes. Where a write fails, the space
// held ahead goes back, both files are cut back to where every earlier byte
// of the input was in both, and what came after goes again in ever shorter
// prefixes, so that the split stops where copying byte by byte stops: every
// byte before the first that cannot be stored is in, none after.
class OutputPairWriter {
public:
    // The handles' caches give their files what they held; false (and
    // `failure`) when either output cannot be written this way.
    bool start(HostFiles& host, HostFiles::Handle odd, HostFiles::Handle even, std::size_t run_size,
               HostFailure& failure);
    // Where to read each run, beside the outputs' buffers.
    std::uint8_t* run_buffer() const { return memory_.part(0); }
    // Takes `run`. Where nothing is held, its first byte is of the page of
    // output `page` and the outputs stand at `stored`; else it goes on where
    // the last run ended. With `all`, nothing is held after it.
    PairPut put(std::span<const std::uint8_t> run, unsigned page, const std::uint64_t stored[2],
                bool all);
    // The bytes taken for output `i` and not yet in its file.
    std::uint64_t held(int i) const { return out_[i].fill; }
    bool holds_nothing() const { return out_[0].fill == 0 && out_[1].fill == 0; }

private:
    struct Output {
        HostFiles::Handle handle = -1;
        Disk* disk = nullptr;
        int fd = -1;
        bool file = false;
        std::uint8_t* buffer = nullptr; // a file's; a device keeps no bytes
        // Taken and not yet stored.
        std::size_t fill = 0;
        // After the last stored byte.
        std::uint64_t stored = 0;
        // The file's length when the writer last held nothing: a cut after
        // a failure never goes below it (the split cuts the file at its end).
        std::uint64_t length = 0;
        // Space is reserved ahead of the writes up to here, while the file
        // system gains from it and the disk has it to spare.
        std::uint64_t reserved = 0;
        bool reserving = false;
    };
    // A place in the input between two pieces taken.
    struct Mark {
        std::uint64_t input = 0;
        std::uint64_t positions[2] = {};
        std::uint64_t form_feeds = 0;
        unsigned page = 0;
    };

    Mark mark() const {
        return {input_,
                {out_[0].stored + out_[0].fill, out_[1].stored + out_[1].fill},
                form_feeds_,
                page_};
    }
    bool store(int i, std::size_t count, int& error);
    void reserve_ahead(Output& out, std::uint64_t end);
    void release_reserved_space();
    void pass_stored_marks();
    std::optional<PairPut> stop_exactly(std::span<const std::uint8_t> run, std::uint64_t run_start);
    PairPut put_in_prefixes(std::span<const std::uint8_t> input, const Mark& from,
                            const std::uint8_t* const streams[2]);
    PairPut settled();
    void hold_nothing_past(const PairPut& put);

    HostFiles* host_ = nullptr;
    IoArena memory_; // the run, then each file's buffer
    Output out_[2];
    std::size_t edge_ = 0;
    std::size_t piece_ = 0;
    std::size_t most_behind_ = 0;
    std::size_t reserve_step_ = 0;
    // The input taken, its form feeds, and those told in a put.
    std::uint64_t input_ = 0;
    std::uint64_t form_feeds_ = 0;
    std::uint64_t told_ = 0;
    unsigned page_ = 0;
    bool long_pages_ = false;
    // From the latest place before which every byte is in both outputs to
    // the end of the input taken.
    std::deque<Mark> marks_;
};

} // namespace foliator
