#include "platform/files/output_pair_writer.h"

#include "platform/text/page_sort.h"

#include <algorithm>
#include <cstring>

namespace foliator {

namespace {

// The most input that one sort takes: what is left past a file's edge is
// moved to the front of its buffer after the write, and stays short.
constexpr std::size_t largest_piece = 16 * 1024;
// Pages this long on average are copied the plain way, a search for the
// form feed and a copy of the page, which costs less than sorting lanes.
constexpr std::size_t long_page = 1024;

// Each output's share of a stretch of the input, the form feeds in it and
// the output of the page under way after it.
struct Shares {
    std::uint64_t counts[2] = {};
    std::uint64_t form_feeds = 0;
    unsigned page = 0;
};

Shares shares_of(std::span<const std::uint8_t> input, unsigned page, std::size_t length) {
    Shares shares;
    for (std::span<const std::uint8_t> rest = input.first(length); !rest.empty();) {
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

// The input as it came, from each output's bytes in order: the pages take
// turns between the outputs, starting with a page of output `page`.
std::vector<std::uint8_t> interleaved(const std::vector<std::uint8_t> (&streams)[2],
                                      unsigned page) {
    std::vector<std::uint8_t> input;
    input.reserve(streams[0].size() + streams[1].size());
    std::span<const std::uint8_t> rest[2] = {streams[0], streams[1]};
    while (!rest[page].empty()) {
        const std::size_t share = page_share(rest[page]);
        input.insert(input.end(), rest[page].begin(), rest[page].begin() + share);
        const bool ended = rest[page][share - 1] == form_feed;
        rest[page] = rest[page].subspan(share);
        if (!ended) break; // the page under way at the end
        page ^= 1;
    }
    return input;
}

} // namespace

bool OutputPairWriter::start(HostFiles& host, HostFiles::Handle odd, HostFiles::Handle even,
                             std::size_t run_size, HostFailure& failure) {
    host_ = &host;
    // Writes of a quarter run on its edges: larger aligned writes give the
    // page cache larger folios, which cost more to find where memory has
    // been in use (print mode took 1.4 to 2 times as long with 1 MiB).
    edge_ = std::max<std::size_t>(run_size / 4, 1);
    piece_ = std::clamp<std::size_t>(edge_ / 64, 1, largest_piece);
    // Pages shared evenly keep about two edges of input in the buffers;
    // where one output's share is small, its bytes go before more is held.
    most_behind_ = 3 * edge_;
    // Each reservation covers many writes; it stops well before the disk is
    // full, where the space held for one file could refuse the other's bytes.
    reserve_step_ = 32 * edge_;
    const HostFiles::Handle handles[2] = {odd, even};
    for (int i = 0; i < 2; ++i) {
        Output& out = out_[i];
        out.handle = handles[i];
        out.file = !host.discards_writes(handles[i]);
        // A device is the host's own whatever disk the files use.
        out.disk = out.file ? &host.disk() : &host_disk();
        out.fd = host.start_direct_write(handles[i], failure);
        if (out.fd < 0) return false;
        out.reserving = out.file && out.disk->gains_from_reserving(out.fd);
        out.reserved = 0;
    }
    const std::size_t buffer = edge_ + piece_ + page_sort_slack;
    memory_ = IoArena({run_size, out_[0].file ? buffer : 0, out_[1].file ? buffer : 0});
    for (int i = 0; i < 2; ++i)
        if (out_[i].file) out_[i].buffer = memory_.part(1 + static_cast<std::size_t>(i));
    return true;
}

bool OutputPairWriter::store(int i, std::size_t count, int& error) {
    Output& out = out_[i];
    // A write up to an edge has more behind it; the last one of a small
    // file would only take the space and give it back.
    const std::uint64_t end = out.stored + count;
    if (out.reserving && end > out.reserved && end % edge_ == 0) reserve_ahead(out, end);
    const DiskResult result = store_at(*out.disk, out.fd, {out.buffer, count}, out.stored);
    host_->direct_write_done(out.handle, out.stored, {result.count, {}});
    if (result.count < count) {
        error = result.error;
        return false;
    }
    out.stored += count;
    out.fill -= count;
    std::memmove(out.buffer, out.buffer + count, out.fill);
    return true;
}

void OutputPairWriter::reserve_ahead(Output& out, std::uint64_t end) {
    const std::uint64_t to = end + reserve_step_;
    const std::optional<std::uint64_t> spare = out.disk->free_bytes(out.fd);
    if (spare && *spare >= 4 * reserve_step_ && host_->reserve_ahead(out.handle, to))
        out.reserved = to;
    else
        out.reserving = false;
}

// Before a stop is sought, so that the disk is full where it would be full
// without the space held ahead.
void OutputPairWriter::release_reserved_space() {
    for (Output& out : out_) {
        if (out.reserved > 0) host_->release_reserved_space(out.handle);
        out.reserving = false;
        out.reserved = 0;
    }
}

void OutputPairWriter::pass_stored_marks() {
    while (marks_.size() > 1 && marks_[1].positions[0] <= out_[0].stored &&
           marks_[1].positions[1] <= out_[1].stored)
        marks_.pop_front();
}

PairPut OutputPairWriter::settled() {
    PairPut put;
    for (int i = 0; i < 2; ++i) put.positions[i] = out_[i].stored;
    put.form_feeds = marks_.front().form_feeds - told_;
    told_ = marks_.front().form_feeds;
    put.page = page_;
    return put;
}

PairPut OutputPairWriter::put(std::span<const std::uint8_t> run, unsigned page,
                              const std::uint64_t stored[2], bool all) {
    if (holds_nothing()) {
        page_ = page;
        for (int i = 0; i < 2; ++i) {
            Output& out = out_[i];
            out.stored = stored[i];
            out.length = out.file ? host_->length(out.handle).value_or(0) : 0;
        }
        marks_.assign(1, mark());
        told_ = form_feeds_;
    }
    const std::uint64_t run_start = input_;
    int error = 0;
    // After a write that came short the split stops exactly, unless the
    // bytes all go in after all.
    std::optional<PairPut> stop;
    auto stop_at = [&](std::size_t taken) {
        stop = stop_exactly(run.first(taken), run_start);
        return stop.has_value();
    };
    for (std::size_t at = 0; at < run.size();) {
        const std::span<const std::uint8_t> piece =
            run.subspan(at, std::min(piece_, run.size() - at));
        at += piece.size();
        std::uint8_t* to[2] = {nullptr, nullptr};
        for (int i = 0; i < 2; ++i)
            if (out_[i].file) to[i] = out_[i].buffer + out_[i].fill;
        const PageSort sorted =
            long_pages_ ? sort_pages_scalar(piece, page_, to) : sort_pages(piece, page_, to);
        long_pages_ = sorted.form_feeds * long_page <= piece.size();
        input_ += piece.size();
        form_feeds_ += sorted.form_feeds;
        for (int i = 0; i < 2; ++i) out_[i].fill += sorted.sizes[i];
        marks_.push_back(mark());
        for (int i = 0; i < 2; ++i) {
            Output& out = out_[i];
            const std::uint64_t to_edge = edge_ - out.stored % edge_;
            if (out.file && out.fill >= to_edge && !store(i, to_edge, error) && stop_at(at))
                return *stop;
        }
        pass_stored_marks();
        // An output whose bytes lag far behind the other's goes now.
        for (int i = 0; i < 2 && input_ - marks_.front().input > most_behind_; ++i) {
            if (!out_[i].file || marks_[1].positions[i] <= out_[i].stored) continue;
            if (!store(i, out_[i].fill, error) && stop_at(at)) return *stop;
            pass_stored_marks();
        }
    }
    // A device's bytes go once a run, and a file beside one keeps nothing
    // back, so that a failure finds the input from there still in the run.
    const bool beside_device = out_[0].file != out_[1].file;
    for (int i = 0; i < 2; ++i) {
        Output& out = out_[i];
        if (out.file) {
            if ((all || beside_device) && out.fill && !store(i, out.fill, error) &&
                stop_at(run.size()))
                return *stop;
            continue;
        }
        if (out.fill == 0) continue;
        const DiskResult result = store_at(*out.disk, out.fd, run.first(out.fill), out.stored);
        if (result.count == out.fill) {
            out.stored += out.fill;
            out.fill = 0;
        } else if (stop_at(run.size())) {
            return *stop;
        }
    }
    pass_stored_marks();
    return settled();
}

// After a failed write: the input from the latest place before which every
// byte is in both outputs, and each output's bytes of it. That is still in
// the run, or else (both outputs files) it is each file's bytes past the
// place and its buffer.
std::optional<PairPut> OutputPairWriter::stop_exactly(std::span<const std::uint8_t> taken,
                                                      std::uint64_t run_start) {
    release_reserved_space();
    const Mark from = marks_.front();
    std::vector<std::uint8_t> streams[2];
    std::vector<std::uint8_t> rebuilt;
    std::span<const std::uint8_t> input;
    if (from.input >= run_start) {
        input = taken.subspan(static_cast<std::size_t>(from.input - run_start));
        std::uint8_t* to[2] = {nullptr, nullptr};
        for (int i = 0; i < 2; ++i)
            if (out_[i].file) {
                streams[i].resize(input.size() + page_sort_slack);
                to[i] = streams[i].data();
            }
        unsigned page = from.page;
        sort_pages(input, page, to);
    } else {
        for (int i = 0; i < 2; ++i) {
            Output& out = out_[i];
            const std::size_t in_file = static_cast<std::size_t>(out.stored - from.positions[i]);
            streams[i].resize(in_file + out.fill);
            const DiskResult read =
                out.disk->read_at(out.fd, {streams[i].data(), in_file}, from.positions[i]);
            if (read.count < in_file) {
                // The bytes cannot be had again: the split ends where it is.
                PairPut stop = settled();
                stop.failed = i;
                stop.failure =
                    read.error ? host_failure_from_errno(read.error) : HostFailure::other;
                hold_nothing_past(stop);
                return stop;
            }
            if (out.fill) std::memcpy(streams[i].data() + in_file, out.buffer, out.fill);
        }
        rebuilt = interleaved(streams, from.page);
        input = rebuilt;
    }
    const std::uint8_t* const bytes[2] = {streams[0].data(), streams[1].data()};
    const PairPut stop = put_in_prefixes(input, from, bytes);
    hold_nothing_past(stop);
    if (stop.failed >= 0) return stop;
    // Every byte taken is in after all: the split goes on from here.
    told_ -= stop.form_feeds; // told with the put that goes on
    return std::nullopt;
}

// Whatever follows a stop is not the split's any more.
void OutputPairWriter::hold_nothing_past(const PairPut& put) {
    for (int i = 0; i < 2; ++i) {
        out_[i].stored = put.positions[i];
        out_[i].fill = 0;
    }
    marks_.assign(1, mark());
}

// The longest prefix of `input` whose bytes all fit, found by halving the
// step from the files as they were at `from`, with the files cut back after
// each prefix that did not. `streams` hold each file's bytes of the input in
// order.
PairPut OutputPairWriter::put_in_prefixes(std::span<const std::uint8_t> input, const Mark& from,
                                          const std::uint8_t* const streams[2]) {
    const std::uint64_t* positions = from.positions;
    std::uint64_t kept[2];
    for (int i = 0; i < 2; ++i) kept[i] = std::max(out_[i].length, positions[i]);
    auto cut_to = [&](const Shares& shares) {
        for (int i = 0; i < 2; ++i)
            if (out_[i].file)
                host_->cut(out_[i].handle, std::max(kept[i], positions[i] + shares.counts[i]));
    };
    Shares in; // the prefix known to be in
    in.page = from.page;
    cut_to(in);
    std::size_t step = input.size();
    int failed = -1;
    int error = 0;
    while (in.counts[0] + in.counts[1] < input.size()) {
        const std::size_t done = static_cast<std::size_t>(in.counts[0] + in.counts[1]);
        const std::size_t length = std::min(input.size(), done + step);
        const Shares next = shares_of(input, from.page, length);
        bool fits = true;
        for (int i = 0; i < 2 && fits; ++i) {
            Output& out = out_[i];
            const std::uint64_t more = next.counts[i] - in.counts[i];
            if (more == 0) continue;
            // A device that keeps nothing takes any bytes of the count.
            const std::uint8_t* bytes = out.file ? streams[i] + in.counts[i] : input.data();
            const DiskResult stored =
                store_at(*out.disk, out.fd, {bytes, static_cast<std::size_t>(more)},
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
    for (int i = 0; i < 2; ++i) result.positions[i] = positions[i] + in.counts[i];
    result.form_feeds = from.form_feeds + in.form_feeds - told_;
    told_ = from.form_feeds + in.form_feeds;
    result.page = in.page;
    if (in.counts[0] + in.counts[1] < input.size()) {
        result.failed = failed;
        result.failure = error ? host_failure_from_errno(error) : HostFailure::no_space;
    }
    return result;
}

} // namespace foliator
