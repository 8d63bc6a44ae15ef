#include "platform/files/output_pair_writer.h"

#include "platform/text/page_sort.h"

#include <algorithm>
#include <cstring>

namespace foliator {

namespace {

// A write that ends on this edge of its file leaves no block half written
// for the next write to finish, which costs the page cache more than it seems.
constexpr std::uint64_t block_edge = 4096;
// Above this many pages of an output in one run, sorting its bytes into a
// buffer costs less than handing the host a piece for each.
constexpr std::size_t most_pieces = 512;
// Runs whose pages are this long on average go straight from the run.
constexpr std::size_t long_page = 1024;

constexpr std::size_t nowhere = ~std::size_t{0};

// Each output's share of a stretch of a run, the form feeds in it and the
// output of the page under way after it.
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

// The run's pages walked back from its end, a piece of one page at a time,
// never further back than `floor`.
class BackWalk {
public:
    BackWalk(std::span<const std::uint8_t> run, unsigned page_after, std::size_t floor)
        : run_(run), floor_(floor), end_(run.size()),
          owner_(!run.empty() && run.back() == form_feed ? page_after ^ 1 : page_after) {
        find_start();
    }
    bool done() const { return end_ == floor_; }
    // The piece [start, end) of output `owner`; `start` is the floor where
    // the piece may reach further back.
    std::size_t start() const { return start_; }
    std::size_t end() const { return end_; }
    unsigned owner() const { return owner_; }
    bool reaches_floor() const { return start_ == floor_ && floor_ > 0; }
    void back() {
        end_ = start_;
        owner_ ^= 1;
        find_start();
    }

private:
    void find_start() {
        start_ = floor_;
        if (end_ - floor_ < 2) return;
        const void* found = memrchr(run_.data() + floor_, form_feed, end_ - 1 - floor_);
        if (found)
            start_ =
                static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - run_.data()) + 1;
    }

    std::span<const std::uint8_t> run_;
    std::size_t floor_;
    std::size_t end_;
    std::size_t start_ = 0;
    unsigned owner_;
};

// Where in the run each output's last `tails[i]` bytes start, looking back
// no further than `floor`; `nowhere` for a tail that starts before it.
void find_tails(std::span<const std::uint8_t> run, unsigned page_after,
                const std::uint64_t tails[2], std::size_t floor, std::size_t at[2]) {
    std::uint64_t need[2] = {tails[0], tails[1]};
    at[0] = at[1] = run.size();
    for (BackWalk walk(run, page_after, floor); (need[0] || need[1]) && !walk.done(); walk.back()) {
        std::uint64_t& wanted = need[walk.owner()];
        if (wanted == 0) continue;
        const std::size_t length = walk.end() - walk.start();
        if (wanted <= length) {
            at[walk.owner()] = walk.end() - static_cast<std::size_t>(wanted);
            wanted = 0;
        } else {
            wanted -= length;
        }
    }
    for (int i = 0; i < 2; ++i)
        if (need[i]) at[i] = nowhere;
}

// The shares of the run's bytes from `from` to its end; `page` is that of
// the byte at `from`.
Shares shares_after(std::span<const std::uint8_t> run, unsigned page_after, std::size_t from) {
    Shares tail;
    tail.page = page_after;
    for (BackWalk walk(run, page_after, from); !walk.done(); walk.back()) {
        tail.counts[walk.owner()] += walk.end() - walk.start();
        if (run[walk.end() - 1] == form_feed) ++tail.form_feeds;
        tail.page = walk.owner();
    }
    return tail;
}

// The pieces from byte `from` to byte `to` of an output's share.
std::span<const Disk::Piece> trimmed(std::vector<Disk::Piece>& pieces, std::uint64_t from,
                                     std::uint64_t to) {
    std::size_t first = 0;
    std::uint64_t at = 0;
    while (first < pieces.size() && at + pieces[first].size() <= from) at += pieces[first++].size();
    std::size_t last = first;
    std::uint64_t end = at;
    while (last < pieces.size() && end < to) end += pieces[last++].size();
    if (first == last) return {};
    pieces[last - 1] = pieces[last - 1].first(pieces[last - 1].size() - (end - to));
    pieces[first] = pieces[first].subspan(static_cast<std::size_t>(from - at));
    return std::span(pieces).subspan(first, last - first);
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
        out.pieces.reserve(most_pieces + 1);
    }
    return true;
}

void OutputPairWriter::sort_into_buffers(std::span<const std::uint8_t> run, unsigned& page,
                                         PageSort& sorted) {
    std::uint8_t* to[2] = {nullptr, nullptr};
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
    }
    sorted = sort_pages(run, page, to);
}

bool OutputPairWriter::gather_pieces(std::span<const std::uint8_t> run, unsigned page) {
    for (Output& out : out_) out.pieces.clear();
    for (std::size_t at = 0; at < run.size();) {
        const std::size_t share = page_share(run.subspan(at));
        std::vector<Disk::Piece>& pieces = out_[page].pieces;
        if (pieces.size() == most_pieces) return false;
        pieces.push_back(run.subspan(at, share));
        at += share;
        if (run[at - 1] == form_feed) page ^= 1;
    }
    return true;
}

PairPut OutputPairWriter::put(std::span<const std::uint8_t> run, unsigned page,
                              const std::uint64_t stored[2], bool all) {
    if (run.empty()) {
        PairPut nothing;
        for (int i = 0; i < 2; ++i) nothing.positions[i] = stored[i];
        nothing.page = page;
        return nothing;
    }
    std::uint64_t positions[2] = {};
    std::uint64_t kept[2] = {};
    std::uint64_t held[2] = {};
    for (int i = 0; i < 2; ++i) {
        Output& out = out_[i];
        positions[i] = stored[i] - out.ahead;
        const std::uint64_t length = out.file ? host_->length(out.handle).value_or(0) : 0;
        // What the file held past the run's start before its bytes came.
        held[i] = out.ahead ? out.held : length;
        kept[i] = std::max(held[i], positions[i]);
    }
    unsigned page_after = page;
    PageSort sorted;
    const bool direct = long_pages_ && gather_pieces(run, page);
    if (direct) {
        for (int i = 0; i < 2; ++i)
            for (const Disk::Piece& piece : out_[i].pieces) sorted.sizes[i] += piece.size();
        // The pieces take turns between the outputs, and each ends at a form
        // feed but perhaps the last.
        const std::size_t pieces = out_[0].pieces.size() + out_[1].pieces.size();
        sorted.form_feeds = run.back() == form_feed ? pieces : pieces - 1;
        page_after = static_cast<unsigned>((page + sorted.form_feeds) % 2);
    } else {
        sort_into_buffers(run, page_after, sorted);
    }
    long_pages_ = run.size() / (sorted.form_feeds + 1) >= long_page;

    // Each output's bytes that go now: a file's up to its last block edge,
    // unless that leaves too much of the run for the next.
    std::uint64_t ends[2] = {sorted.sizes[0], sorted.sizes[1]};
    std::uint64_t tails[2] = {};
    for (int i = 0; i < 2 && !all; ++i) {
        if (!out_[i].file) continue;
        const std::uint64_t edge = (positions[i] + sorted.sizes[i]) / block_edge * block_edge;
        ends[i] = std::max(out_[i].ahead, edge > positions[i] ? edge - positions[i] : 0);
        ends[i] = std::min(ends[i], sorted.sizes[i]);
        tails[i] = sorted.sizes[i] - ends[i];
    }
    std::size_t at[2] = {run.size(), run.size()};
    if (tails[0] || tails[1]) {
        const std::size_t floor = run.size() > most_left ? run.size() - most_left : 0;
        find_tails(run, page_after, tails, floor, at);
        for (int i = 0; i < 2; ++i)
            if (at[i] == nowhere) {
                ends[i] = sorted.sizes[i];
                at[i] = run.size();
            }
    }

    bool whole = true;
    for (int i = 0; i < 2 && whole; ++i) {
        Output& out = out_[i];
        if (ends[i] <= out.ahead) continue;
        const std::uint64_t from = positions[i] + out.ahead;
        const std::size_t count = static_cast<std::size_t>(ends[i] - out.ahead);
        DiskResult result;
        if (!out.file)
            result = store_at(*out.disk, out.fd, run.first(count), from);
        else if (direct)
            result =
                store_pieces_at(*out.disk, out.fd, trimmed(out.pieces, out.ahead, ends[i]), from);
        else
            result = store_at(*out.disk, out.fd, {out.buffer.get() + out.ahead, count}, from);
        if (out.file) host_->direct_write_done(out.handle, from, {result.count, {}});
        whole = result.count == count;
    }
    if (!whole) {
        // The prefixes are written from each file's bytes in order.
        if (direct) {
            unsigned from_page = page;
            PageSort again;
            sort_into_buffers(run, from_page, again);
        }
        return put_in_prefixes(run, page, positions, kept);
    }

    PairPut result;
    result.taken = std::min(at[0], at[1]);
    const Shares left = shares_after(run, page_after, result.taken);
    result.form_feeds = sorted.form_feeds - left.form_feeds;
    result.page = left.page;
    for (int i = 0; i < 2; ++i) {
        Output& out = out_[i];
        result.positions[i] = positions[i] + ends[i];
        const std::uint64_t ahead = ends[i] - (sorted.sizes[i] - left.counts[i]);
        if (ahead && !out.ahead) out.held = held[i];
        out.ahead = ahead;
    }
    return result;
}

// After a failed write: the files as they were before the run, then the
// longest prefix of the run whose bytes all fit, found by halving the step,
// with the files cut back after each prefix that did not.
PairPut OutputPairWriter::put_in_prefixes(std::span<const std::uint8_t> run, unsigned page,
                                          const std::uint64_t positions[2],
                                          const std::uint64_t kept[2]) {
    for (Output& out : out_) out.ahead = 0;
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
    for (int i = 0; i < 2; ++i) result.positions[i] = positions[i] + in.counts[i];
    result.taken = static_cast<std::size_t>(in.counts[0] + in.counts[1]);
    result.form_feeds = in.form_feeds;
    result.page = in.page;
    if (result.taken < run.size()) {
        result.failed = failed;
        result.failure = error ? host_failure_from_errno(error) : HostFailure::no_space;
    }
    return result;
}

} // namespace foliator
