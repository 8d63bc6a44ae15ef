#pragma once

#include "platform/files/host_files.h"
#include "platform/host_failure.h"
#include "platform/text/page_sort.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace foliator {

// What a run put through the pair writer left: how much of the run is in
// both outputs, each output's position after its last stored byte, the form
// feeds in the part that is in and the output of the page under way after
// it; on a failure, the output whose next byte could not be stored, and why.
struct PairPut {
    std::size_t taken = 0;
    std::uint64_t positions[2] = {};
    std::uint64_t form_feeds = 0;
    unsigned page = 0;
    int failed = -1;
    HostFailure failure = HostFailure::none;
};

// The two outputs of a split, each a plain file that no other handle shares
// or a device that keeps nothing. A run's pages go to each output in one
// write, straight from the run where its pages are long, else sorted by page
// into a buffer of the output's own. A file's write ends on a block edge of
// the file: the bytes past it wait for the next run, which then starts with
// the part of this run that is not in both outputs yet. Where a write fails,
// both files are cut back to that part's start and it goes again in ever
// shorter prefixes, so that the split stops where copying byte by byte
// stops: every byte before the first that cannot be stored is in, none after.
class OutputPairWriter {
public:
    // The most of a run that may wait for the next one.
    static constexpr std::size_t most_left = 32 * 1024;

    // The handles' caches give their files what they held; false (and
    // `failure`) when either output cannot be written this way.
    bool start(HostFiles& host, HostFiles::Handle odd, HostFiles::Handle even,
               HostFailure& failure);
    // `run` starts with the part of the last run that was not taken and goes
    // on with new bytes; its first page is that of output `page`. `stored`
    // are the outputs' positions after their last stored byte. With `all`,
    // every byte goes now, as at the split's end.
    PairPut put(std::span<const std::uint8_t> run, unsigned page, const std::uint64_t stored[2],
                bool all);

private:
    struct Output {
        HostFiles::Handle handle = -1;
        Disk* disk = nullptr;
        int fd = -1;
        bool file = false;
        std::unique_ptr<std::uint8_t[]> buffer;
        std::size_t capacity = 0;
        std::vector<std::span<const std::uint8_t>> pieces;
        // Bytes at the run's start already stored by the last put, and the
        // file's length before that put stored them.
        std::uint64_t ahead = 0;
        std::uint64_t held = 0;
    };
    void sort_into_buffers(std::span<const std::uint8_t> run, unsigned& page, PageSort& sorted);
    bool gather_pieces(std::span<const std::uint8_t> run, unsigned page);
    PairPut put_in_prefixes(std::span<const std::uint8_t> run, unsigned page,
                            const std::uint64_t positions[2], const std::uint64_t kept[2]);

    HostFiles* host_ = nullptr;
    Output out_[2];
    // Whether the last run's pages were long enough to go straight from it.
    bool long_pages_ = true;
};

} // namespace foliator
