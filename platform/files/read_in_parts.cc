#include "platform/files/read_in_parts.h"

#include "platform/process/processors.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace foliator {

DiskResult read_at_once(int fd, std::span<std::uint8_t> out, std::uint64_t position) {
    ssize_t n;
    do n = pread(fd, out.data(), out.size(), static_cast<off_t>(position));
    while (n < 0 && errno == EINTR);
    if (n < 0) return {0, errno};
    return {static_cast<std::size_t>(n), 0};
}

namespace {

// Where `byte` lies in the bytes that a part brought, from `from` on;
// whether all of them fit.
bool mark_part(std::vector<std::uint32_t>& marks, const std::uint8_t* data, std::size_t from,
               std::size_t count, std::uint8_t byte) {
    marks.clear();
    const std::uint8_t* at = data + from;
    const std::uint8_t* const end = at + count;
    while (at < end) {
        const void* found = std::memchr(at, byte, static_cast<std::size_t>(end - at));
        if (!found) break;
        if (marks.size() == ReadInParts::most_marks) return false;
        at = static_cast<const std::uint8_t*>(found);
        marks.push_back(static_cast<std::uint32_t>(at - data));
        ++at;
    }
    return true;
}

// A split's reader and its two writing threads come first; each processor
// beyond them may take a part of each long read.
int helpers_for(int processors) { return std::clamp(processors - 3, 0, ReadInParts::most_helpers); }

} // namespace

ReadInParts::ReadInParts()
    : ReadInParts(Sharing::when_close_behind, helpers_for(processors_to_run_on())) {}

ReadInParts::ReadInParts(Sharing sharing, int helpers)
    : sharing_(helpers > 0 ? sharing : Sharing::never) {
    for (Part& part : parts_read_) part.marks.reserve(most_marks);
    for (int i = 0; i < std::clamp(helpers, 0, most_helpers); ++i)
        helpers_.push_back(std::make_unique<TaskThread>([this] { take_parts(); }));
}

void ReadInParts::take_parts() {
    for (;;) {
        std::uint64_t claim = claims_.load(std::memory_order_acquire);
        const unsigned part = static_cast<unsigned>(claim & 0xff);
        const unsigned parts = parts_.load(std::memory_order_relaxed);
        if (part >= parts) return;
        const int fd = fd_.load(std::memory_order_relaxed);
        std::uint8_t* const data = data_.load(std::memory_order_relaxed);
        const std::size_t size = size_.load(std::memory_order_relaxed);
        const std::uint64_t position = position_.load(std::memory_order_relaxed);
        const int mark_byte = mark_byte_.load(std::memory_order_relaxed);
        // Another reader took this part meanwhile, or the read is over and
        // what was looked at may already be the next one's.
        if (!claims_.compare_exchange_weak(claim, claim + 1, std::memory_order_acq_rel,
                                           std::memory_order_relaxed))
            continue;
        const std::size_t part_size = size / parts;
        const std::size_t from = part * part_size;
        Part& mine = parts_read_[part];
        mine.asked = part + 1 == parts ? size - from : part_size;
        mine.result = read_at_once(fd, {data + from, mine.asked}, position + from);
        if (mark_byte >= 0)
            mine.all_marked = mark_part(mine.marks, data, from, mine.result.count,
                                        static_cast<std::uint8_t>(mark_byte));
        parts_done_.fetch_add(1, std::memory_order_release);
        parts_done_.notify_one();
    }
}

DiskResult ReadInParts::shared_read(int fd, std::span<std::uint8_t> out, std::uint64_t position,
                                    ByteMarks* marks) {
    const unsigned parts = static_cast<unsigned>(helpers_.size()) + 1;
    // Offsets that fit the marks.
    if (out.size() > std::numeric_limits<std::uint32_t>::max()) marks = nullptr;
    mark_byte_.store(marks ? marks->byte : -1, std::memory_order_relaxed);
    fd_.store(fd, std::memory_order_relaxed);
    data_.store(out.data(), std::memory_order_relaxed);
    size_.store(out.size(), std::memory_order_relaxed);
    position_.store(position, std::memory_order_relaxed);
    parts_.store(parts, std::memory_order_relaxed);
    parts_done_.store(0, std::memory_order_relaxed);
    claims_.store(++reads_ << 8, std::memory_order_release);
    // A helper that is not to be had (in a forked child) leaves its part to
    // the others.
    for (auto& helper : helpers_) shared_last_ = helper->start() || shared_last_;
    take_parts();
    // Every part is taken; those that the helpers took are still coming.
    if (!spin_until([&] { return parts_done_.load(std::memory_order_acquire) == parts; })) {
        for (unsigned done = parts_done_.load(std::memory_order_acquire); done != parts;
             done = parts_done_.load(std::memory_order_acquire))
            parts_done_.wait(done, std::memory_order_acquire);
    }
    // Bytes that came before a failure are the read's, as they would be in
    // one read of the whole; the next read meets the failure.
    DiskResult result;
    if (marks) {
        marks->offsets.clear();
        marks->found = true;
    }
    for (unsigned part = 0; part < parts; ++part) {
        const Part& got = parts_read_[part];
        if (got.result.error != 0) {
            result = {result.count, result.count > 0 ? 0 : got.result.error};
            break;
        }
        result.count += got.result.count;
        if (marks) {
            marks->found = marks->found && got.all_marked;
            marks->offsets.insert(marks->offsets.end(), got.marks.begin(), got.marks.end());
        }
        if (got.result.count < got.asked) break;
    }
    return result;
}

DiskResult ReadInParts::read(int fd, std::span<std::uint8_t> out, std::uint64_t position,
                             ByteMarks* marks) {
    if (marks) marks->found = false;
    // The helpers serve one caller at a time; another, meanwhile, reads at
    // once.
    if (out.size() < least_split || in_use_.exchange(true, std::memory_order_acquire))
        return read_at_once(fd, out, position);
    struct Release {
        std::atomic<bool>& in_use;
        ~Release() { in_use.store(false, std::memory_order_release); }
    } release{in_use_};
    // The helpers look for the next part for a while after their last one;
    // once they sleep, waking them costs about what their parts save. So a
    // read that comes later than that after the one before is made at once,
    // and they sleep on: the caller takes that long between reads on runs
    // of short pages, whose sorting is most of their cost, and is quick
    // between runs of long ones. A read after one that came up short most
    // likely finds the file's end (a short file is read twice, and the
    // second read is past its end): that one is not worth it either.
    const bool close_behind = sharing_ == Sharing::always ||
                              (sharing_ == Sharing::when_close_behind && !last_short_ &&
                               std::chrono::steady_clock::now() - last_end_ < spin_limit() * 3 / 4);
    shared_last_ = false;
    const DiskResult result =
        close_behind ? shared_read(fd, out, position, marks) : read_at_once(fd, out, position);
    last_short_ = result.count < out.size();
    last_end_ = std::chrono::steady_clock::now();
    return result;
}

} // namespace foliator
