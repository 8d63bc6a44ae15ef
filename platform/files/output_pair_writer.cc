#include "platform/files/output_pair_writer.h"

#include "platform/text/page_sort.h"

#include <algorithm>
#include <cstring>

namespace foliator {

namespace {

// Each output's share of the first `length` bytes of a run that starts with
// a page of output `page`.
struct Shares {
    std::uint64_t counts[2] = {};
    std::uint64_t form_feeds = 0;
    unsigned page = 0;
};

Shares shares_of(std::span<const std::uint8_t> run, unsigned page, std::size_t length) {
    Shares shares;
    for (std::span<const std::uint8_t> rest = run.first(length); !rest.empty();) {
        const std::size_t share = page_share(rest);
        shares.counts[page] += share;
        if (rest[share - 1] == form_feed) {
            page ^= 1;
            ++shares.form_feeds;
        }
        rest = rest.subspan(share);
    }
    shares.page = page;
    return shares;
}

} // namespace

bool OutputPairWriter::start(HostFiles& host, HostFiles::Handle odd, HostFiles::Handle even,
                             HostFailure& failure) {
    host_ = &host;
    const HostFiles::Handle handles[2] = {odd, even};
    for (int i = 0; i < 2; ++i) {
        Output& out = out_[i];
        out.handle = handles[i];
        out.file = !host.discards_writes(handles[i]);
        // A device is the host's own whatever disk the files use.
        out.disk = out.file ? &host.disk() : &host_disk();
        out.fd = host.start_direct_write(handles[i], failure);
        if (out.fd < 0) return false;
    }
    return true;
}

PairPut OutputPairWriter::put(std::span<const std::uint8_t> run, unsigned page,
                              const std::uint64_t positions[2]) {
    std::uint8_t* to[2] = {nullptr, nullptr};
    std::uint64_t kept[2] = {};
    for (int i = 0; i < 2; ++i) {
        Output& out = out_[i];
        // A device that discards its bytes never looks at them: any bytes
        // of the right count do, and they need no sorting.
        if (!out.file) continue;
        if (out.capacity < run.size() + page_sort_slack) {
            out.capacity = run.size() + page_sort_slack;
            out.buffer = std::make_unique_for_overwrite<std::uint8_t[]>(out.capacity);
        }
        to[i] = out.buffer.get();
        // What the file held past the run's start before it came.
        kept[i] = std::max(host_->length(out.handle).value_or(0), positions[i]);
    }
    PairPut result;
    result.page = page;
    const PageSort sorted = sort_pages(run, result.page, to);
    bool whole = true;
    for (int i = 0; i < 2 && whole; ++i) {
        Output& out = out_[i];
        if (sorted.sizes[i] == 0) continue;
        const DiskResult stored = store_at(
            *out.disk, out.fd, {to[i] ? to[i] : run.data(), sorted.sizes[i]}, positions[i]);
        if (out.file) host_->direct_write_done(out.handle, positions[i], {stored.count, {}});
        whole = stored.count == sorted.sizes[i];
    }
    if (!whole) return put_in_prefixes(run, page, positions, kept);
    for (int i = 0; i < 2; ++i) result.counts[i] = sorted.sizes[i];
    result.form_feeds = sorted.form_feeds;
    return result;
}

// After a failed write: the files as they were before the run, then the
// longest prefix of the run whose bytes all fit, found by halving the step,
// with the files cut back after each prefix that did not.
PairPut OutputPairWriter::put_in_prefixes(std::span<const std::uint8_t> run, unsigned page,
                                          const std::uint64_t positions[2],
                                          const std::uint64_t kept[2]) {
    auto cut_to = [&](const Shares& shares) {
        for (int i = 0; i < 2; ++i)
            if (out_[i].file)
                host_->cut(out_[i].handle, std::max(kept[i], positions[i] + shares.counts[i]));
    };
    Shares in; // the prefix known to be in
    in.page = page;
    cut_to(in);
    std::size_t step = run.size();
    int failed = -1;
    int error = 0;
    while (in.counts[0] + in.counts[1] < run.size()) {
        const std::size_t done = static_cast<std::size_t>(in.counts[0] + in.counts[1]);
        const std::size_t length = std::min(run.size(), done + step);
        const Shares next = shares_of(run, page, length);
        bool fits = true;
        for (int i = 0; i < 2 && fits; ++i) {
            Output& out = out_[i];
            const std::uint64_t more = next.counts[i] - in.counts[i];
            if (more == 0) continue;
            // A file's buffer holds its bytes of the whole run in order.
            const std::uint8_t* from = out.file ? out.buffer.get() + in.counts[i] : run.data();
            const DiskResult stored =
                store_at(*out.disk, out.fd, {from, static_cast<std::size_t>(more)},
                         positions[i] + in.counts[i]);
            if (out.file)
                host_->direct_write_done(out.handle, positions[i] + in.counts[i],
                                         {stored.count, {}});
            if (stored.count < more) {
                fits = false;
                failed = i;
                error = stored.error;
            }
        }
        if (fits) {
            in = next;
            continue;
        }
        cut_to(in);
        if (step == 1) break; // the next byte itself cannot be stored
        step = std::max<std::size_t>(1, step / 2);
    }
    PairPut result;
    for (int i = 0; i < 2; ++i) result.counts[i] = in.counts[i];
    result.form_feeds = in.form_feeds;
    result.page = in.page;
    if (in.counts[0] + in.counts[1] < run.size()) {
        result.failed = failed;
        result.failure = error ? host_failure_from_errno(error) : HostFailure::no_space;
    }
    return result;
}

} // namespace foliator
