#pragma once

#include "platform/files/host_files.h"
#include "platform/host_failure.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace foliator {

// What a run put through the pair writer left: the bytes in each output, the
// form feeds among them and the output of the page under way after them;
// on a failure, the output whose next byte could not be stored, and why.
struct PairPut {
    std::uint64_t counts[2] = {};
    std::uint64_t form_feeds = 0;
    unsigned page = 0;
    int failed = -1;
    HostFailure failure = HostFailure::none;
};

// The two outputs of a split, each a plain file that no other handle shares
// or a device that keeps nothing: a run's pages go to each in one write from
// a buffer of its own, sorted by page there. Where a write fails, both files
// are cut back to the run's start and the run goes again in ever shorter
// prefixes, so that the split stops where copying byte by byte stops: every
// byte before the first that cannot be stored is in, none after it.
class OutputPairWriter {
public:
    // The handles' caches give their files what they held; false (and
    // `failure`) when either output cannot be written this way.
    bool start(HostFiles& host, HostFiles::Handle odd, HostFiles::Handle even,
               HostFailure& failure);
    // `run` starts with a page of output `page`, at `positions` in the
    // outputs.
    PairPut put(std::span<const std::uint8_t> run, unsigned page, const std::uint64_t positions[2]);

private:
    struct Output {
        HostFiles::Handle handle = -1;
        Disk* disk = nullptr;
        int fd = -1;
        bool file = false;
        std::unique_ptr<std::uint8_t[]> buffer;
        std::size_t capacity = 0;
    };
    PairPut put_in_prefixes(std::span<const std::uint8_t> run, unsigned page,
                            const std::uint64_t positions[2], const std::uint64_t kept[2]);

    HostFiles* host_ = nullptr;
    Output out_[2];
};

} // namespace foliator
