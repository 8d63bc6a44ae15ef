#include "platform/files/file_cache.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

namespace foliator {

FileCache::FileCache(Disk& disk, std::uint64_t disk_size)
    : disk_(disk), size_(disk_size), disk_size_(disk_size), size_limit_(disk.file_size_limit()) {}

void FileCache::set_descriptors(int reader, int writer) {
    reader_ = reader;
    writer_ = writer;
}

bool FileCache::dirty() const {
    return std::any_of(blocks_.begin(), blocks_.end(),
                       [](const Block& b) { return b.start != no_block && b.dirty(); });
}

HostTransfer FileCache::read(std::uint64_t position, std::span<std::uint8_t> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        std::uint64_t at = position + done;
        if (at >= size_) {
            HostTransfer more = read_past_end(at, out.subspan(done));
            done += more.count;
            if (more.failure != HostFailure::none) return {done, more.failure};
            if (more.count == 0) break;
            continue;
        }
        std::uint64_t start = at - at % block_size;
        if (start != last_read_block_) {
            last_read_block_ = start;
            revalidate();
            if (at >= size_) continue;
        }
        HostFailure failure = HostFailure::none;
        if (out.size() - done >= direct_read_size && !find(start) && at < disk_size_) {
            // Bytes that no block holds are the file's own: read them in place.
            std::uint64_t end = std::min(disk_size_, next_block_after(at));
            auto asked =
                static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - done, end - at));
            HostTransfer direct = read_direct(at, out.subspan(done).first(asked));
            if (direct.failure != HostFailure::none) return {done + direct.count, direct.failure};
            // Short of the known end: cut from outside.
            if (direct.count < asked) shrank_to(at + direct.count);
            done += direct.count;
            continue;
        }
        Block* block = acquire(start, Use::read, failure);
        if (!block) return {done, failure};
        if (at >= size_) continue;
        std::size_t offset = at - start;
        std::size_t count = std::min(
            {block_size - offset, out.size() - done, static_cast<std::size_t>(size_ - at)});
        std::memcpy(out.data() + done, block->data.get() + offset, count);
        done += count;
    }
    return {done, HostFailure::none};
}

HostTransfer FileCache::write(std::uint64_t position, std::span<const std::uint8_t> in) {
    HostFailure refused = HostFailure::none;
    const std::uint64_t end = position + in.size();
    if (end > std::max(disk_size_, reserved_end_) || end > size_limit_) {
        const std::uint64_t reach = reserve_space(end);
        if (reach < end) {
            refused = HostFailure::no_space;
            in = in.first(reach > position ? static_cast<std::size_t>(reach - position) : 0);
        }
    }
    if (!reserves_ahead_ && writer_ >= 0 && end > disk_size_) {
        // The file system takes no room ahead, so cached bytes could meet a
        // full disk only at a write-back, after later bytes went elsewhere:
        // bytes that grow the file go to it at their own write.
        HostTransfer moved = write_direct(position, in);
        if (moved.failure == HostFailure::none) moved.failure = refused;
        return moved;
    }
    std::size_t done = 0;
    while (done < in.size()) {
        std::uint64_t at = position + done;
        std::uint64_t start = at - at % block_size;
        HostFailure failure = HostFailure::none;
        if (at > size_) zero_between(size_, at);
        Block* block = acquire(start, at == start ? Use::write_from_start : Use::write, failure);
        if (!block) return {done, failure};
        std::size_t offset = at - start;
        std::size_t count = std::min(block_size - offset, in.size() - done);
        // A block that was never loaded can only hold one run of new bytes.
        bool apart = offset > block->dirty_end || offset + count < block->dirty_begin;
        if (!block->loaded && block->dirty() && apart) {
            failure = reader_ >= 0 ? load(*block) : flush(*block);
            if (failure != HostFailure::none) return {done, failure};
        }
        std::memcpy(block->data.get() + offset, in.data() + done, count);
        if (!block->dirty()) {
            block->dirty_begin = offset;
            block->dirty_end = offset + count;
        } else {
            block->dirty_begin = std::min(block->dirty_begin, offset);
            block->dirty_end = std::max(block->dirty_end, offset + count);
        }
        done += count;
        size_ = std::max(size_, at + count);
    }
    return {done, refused};
}

std::uint64_t FileCache::reserve_space(std::uint64_t end) {
    const std::uint64_t limit = size_limit_ = disk_.file_size_limit();
    const std::uint64_t cap = std::min(end, limit);
    const std::uint64_t from = std::max(disk_size_, reserved_end_);
    // Without a descriptor to write through, the write-back reports the
    // refusal; where the file system takes no room ahead, it meets the disk.
    if (cap <= from || writer_ < 0 || !reserves_ahead_) return cap;
    int error = 0;
    // A block's worth at a time, so that a run of small writes costs one
    // call per block.
    const std::uint64_t ahead = std::min(limit, (cap / block_size + 1) * block_size);
    if (space_reserved_to(ahead, error) || space_reserved_to(cap, error)) return cap;
    if (error != ENOSPC && error != EDQUOT && error != EFBIG) {
        reserves_ahead_ = false;
        return cap;
    }
    // The last byte that the disk still holds room for.
    std::uint64_t fits = from;
    std::uint64_t fails = cap;
    while (fails - fits > 1) {
        const std::uint64_t middle = fits + (fails - fits) / 2;
        (space_reserved_to(middle, error) ? fits : fails) = middle;
    }
    return fits;
}

bool FileCache::space_reserved_to(std::uint64_t end, int& error) {
    const std::uint64_t from = std::max(disk_size_, reserved_end_);
    if (end <= from) return true;
    error = disk_.reserve(writer_, from, end);
    if (error != 0) return false;
    reserved_end_ = end;
    return true;
}

bool FileCache::release_reserved_space() {
    if (reserved_end_ <= disk_size_ || dirty() || writer_ < 0) {
        reserved_end_ = std::min(reserved_end_, disk_size_);
        return false;
    }
    reserved_end_ = 0;
    cut_to_own_length();
    return true;
}

bool FileCache::reserve_ahead(std::uint64_t end) {
    if (writer_ < 0) return false;
    int error = 0;
    if (space_reserved_to(std::min(end, disk_.file_size_limit()), error)) return true;
    // A refusal may still have taken part of the space.
    reserved_end_ = 0;
    cut_to_own_length();
    return false;
}

// Cutting a file to its own length frees the blocks held past its end; the
// length is the file's own, which another program may have changed.
void FileCache::cut_to_own_length() {
    if (const std::optional<std::uint64_t> now = disk_.regular_size(writer_))
        disk_.truncate(writer_, *now);
}

HostTransfer FileCache::write_direct(std::uint64_t position, std::span<const std::uint8_t> in) {
    HostFailure failure = HostFailure::none;
    const int fd = start_direct(failure);
    if (fd < 0) return {0, failure};
    const DiskResult stored = store_at(disk_, fd, in, position);
    HostTransfer moved{stored.count, host_failure_from_errno(stored.error)};
    if (moved.count < in.size() && moved.failure == HostFailure::none)
        moved.failure = HostFailure::no_space;
    direct_written(position, moved);
    return moved;
}

int FileCache::start_direct(HostFailure& failure) {
    if (writer_ < 0) {
        failure = HostFailure::access_denied;
        return -1;
    }
    // The file then holds everything the cache held, and the blocks go, so
    // that none can hold bytes older than the ones written past it.
    failure = write_back();
    if (failure != HostFailure::none) return -1;
    // The writes made elsewhere reserve their own space.
    release_reserved_space();
    for (Block& b : blocks_) b.start = no_block;
    return writer_;
}

void FileCache::direct_written(std::uint64_t position, HostTransfer moved) {
    if (moved.failure != HostFailure::none) {
        discard_unwritten();
        return;
    }
    // A gap before `position` is a hole in the file, which reads as zeros.
    disk_size_ = std::max(disk_size_, position + moved.count);
    size_ = std::max(size_, disk_size_);
}

HostFailure FileCache::write_back() {
    // In the order of the file, so that when space runs out the bytes that
    // reached it are the front of what was written.
    for (;;) {
        Block* first = nullptr;
        for (Block& b : blocks_)
            if (b.start != no_block && b.dirty() && (!first || b.start < first->start)) first = &b;
        if (!first) return HostFailure::none;
        HostFailure failure = flush(*first);
        if (failure != HostFailure::none) return failure;
    }
}

HostFailure FileCache::cut(std::uint64_t length) {
    if (length >= size_) return HostFailure::none;
    if (disk_size_ > length && writer_ < 0) return HostFailure::access_denied;
    for (Block& b : blocks_) {
        if (b.start == no_block) continue;
        if (b.start >= length) {
            b.start = no_block;
            b.dirty_begin = b.dirty_end = 0;
        } else if (b.dirty()) {
            std::size_t keep = length - b.start;
            b.dirty_end = std::min(b.dirty_end, keep);
            if (b.dirty_begin >= b.dirty_end) b.dirty_begin = b.dirty_end = 0;
        }
    }
    size_ = length;
    if (disk_size_ <= length) return HostFailure::none;
    if (const int error = disk_.truncate(writer_, length)) return host_failure_from_errno(error);
    disk_size_ = length;
    // The cut freed the room past it too.
    reserved_end_ = std::min(reserved_end_, length);
    return HostFailure::none;
}

HostTransfer FileCache::read_past_end(std::uint64_t position, std::span<std::uint8_t> out) {
    if (reader_ < 0) return {0, HostFailure::none};
    HostTransfer more = read_direct(position, out);
    if (more.count > 0) grew_to(position + more.count);
    return more;
}

void FileCache::revalidate() {
    if (reader_ < 0) return;
    const std::optional<std::uint64_t> size = disk_.regular_size(reader_);
    if (!size) return;
    const std::uint64_t length = *size;
    // A size of 0 may only mean that the size says nothing (/proc); the
    // loads and the reads at the end find out.
    if (length > disk_size_)
        grew_to(length);
    else if (length < disk_size_ && length > 0)
        shrank_to(length);
}

void FileCache::grew_to(std::uint64_t disk_size) {
    if (disk_size <= disk_size_) return;
    forget_from(disk_size_, nullptr);
    disk_size_ = disk_size;
    size_ = std::max(size_, disk_size_);
}

void FileCache::shrank_to(std::uint64_t disk_size, const Block* keep) {
    if (disk_size >= disk_size_) return;
    forget_from(disk_size, keep);
    disk_size_ = disk_size;
    size_ = std::max(disk_size_, written_end());
}

void FileCache::forget_from(std::uint64_t from, const Block* keep) {
    for (Block& b : blocks_) {
        if (&b == keep || b.start == no_block || !b.loaded || b.start + block_size <= from)
            continue;
        if (b.dirty())
            b.loaded = false; // loaded again around its new bytes
        else
            b.start = no_block;
    }
}

std::uint64_t FileCache::written_end() const {
    std::uint64_t end = 0;
    for (const Block& b : blocks_)
        if (b.start != no_block && b.dirty()) end = std::max(end, b.start + b.dirty_end);
    return end;
}

std::uint64_t FileCache::next_block_after(std::uint64_t position) const {
    std::uint64_t next = no_block;
    for (const Block& b : blocks_)
        if (b.start != no_block && b.start > position) next = std::min(next, b.start);
    return next;
}

HostTransfer FileCache::read_direct(std::uint64_t position, std::span<std::uint8_t> out) {
    if (reader_ < 0) return {0, HostFailure::access_denied};
    const DiskResult n = disk_.read_at(reader_, out, position);
    return {n.count, host_failure_from_errno(n.error)};
}

FileCache::Block* FileCache::find(std::uint64_t start) {
    if (hint_ < blocks_.size() && blocks_[hint_].start == start) return &blocks_[hint_];
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
        if (blocks_[i].start == start) {
            hint_ = i;
            return &blocks_[i];
        }
    }
    return nullptr;
}

FileCache::Block* FileCache::acquire(std::uint64_t start, Use use, HostFailure& failure) {
    if (Block* block = find(start)) {
        if (use == Use::read && !block->loaded) {
            failure = load(*block);
            if (failure != HostFailure::none) return nullptr;
        }
        block->last_use = ++clock_;
        return block;
    }
    Block* block = free_slot(failure);
    if (!block) return nullptr;
    block->start = start;
    block->dirty_begin = block->dirty_end = 0;
    block->loaded = false;
    bool on_disk = disk_size_ > start;
    // A write from the start of a block is most likely the first of a run
    // over the whole block, which needs nothing of what the file held there.
    bool defer = use == Use::write_from_start || (use == Use::write && reader_ < 0);
    if (!on_disk || !defer) {
        failure = load(*block);
        if (failure != HostFailure::none) {
            block->start = no_block;
            return nullptr;
        }
    }
    block->last_use = ++clock_;
    hint_ = static_cast<std::size_t>(block - blocks_.data());
    return block;
}

FileCache::Block* FileCache::free_slot(HostFailure& failure) {
    for (Block& b : blocks_)
        if (b.start == no_block) return &b;
    if (blocks_.size() < max_blocks) {
        Block& b = blocks_.emplace_back();
        b.data = std::make_unique_for_overwrite<std::uint8_t[]>(block_size);
        return &b;
    }
    Block* oldest = &blocks_.front();
    for (Block& b : blocks_)
        if (b.last_use < oldest->last_use) oldest = &b;
    failure = flush(*oldest);
    if (failure != HostFailure::none) return nullptr;
    // A failed write-back may have emptied slots; the oldest is free either way.
    oldest->start = no_block;
    return oldest;
}

HostFailure FileCache::load(Block& block) {
    std::uint8_t* data = block.data.get();
    std::size_t on_disk = disk_size_ > block.start
                              ? static_cast<std::size_t>(
                                    std::min<std::uint64_t>(block_size, disk_size_ - block.start))
                              : 0;
    if (on_disk > 0 && reader_ < 0) return HostFailure::access_denied;
    // The file's bytes around the new ones that the block already holds.
    std::size_t keep_begin = block.dirty() ? block.dirty_begin : on_disk;
    std::size_t keep_end = block.dirty() ? block.dirty_end : on_disk;
    std::size_t got = 0;
    std::optional<std::uint64_t> cut_at;
    for (auto [from, to] : {std::pair{std::size_t{0}, std::min(keep_begin, on_disk)},
                            std::pair{std::min(keep_end, on_disk), on_disk}}) {
        got = from;
        while (got < to) {
            const DiskResult n = disk_.read_at(reader_, {data + got, to - got}, block.start + got);
            if (n.error != 0) return host_failure_from_errno(n.error);
            if (n.count == 0) break; // shortened from outside
            got += n.count;
        }
        if (got < to && !cut_at) cut_at = block.start + got;
        if (got < to) std::memset(data + got, 0, to - got);
    }
    // Below the program's end of file, what the file lacks reads as zeros;
    // beyond it nothing is read before it has been written.
    std::size_t valid =
        size_ > block.start
            ? static_cast<std::size_t>(std::min<std::uint64_t>(block_size, size_ - block.start))
            : 0;
    auto zero = [data](std::size_t from, std::size_t to) {
        if (from < to) std::memset(data + from, 0, to - from);
    };
    if (block.dirty()) {
        zero(on_disk, std::min(valid, block.dirty_begin));
        zero(std::max(on_disk, block.dirty_end), valid);
    } else {
        zero(on_disk, valid);
    }
    block.loaded = true;
    if (cut_at) shrank_to(*cut_at, &block);
    return HostFailure::none;
}

HostFailure FileCache::flush(Block& block) {
    if (!block.dirty()) return HostFailure::none;
    if (writer_ < 0) {
        discard_unwritten();
        return HostFailure::access_denied;
    }
    std::uint64_t from = block.start + block.dirty_begin;
    std::size_t length = block.dirty_end - block.dirty_begin;
    const DiskResult n =
        store_at(disk_, writer_, {block.data.get() + block.dirty_begin, length}, from);
    if (n.count < length) {
        disk_size_ = std::max(disk_size_, from + n.count);
        discard_unwritten();
        return n.error != 0 ? host_failure_from_errno(n.error) : HostFailure::no_space;
    }
    disk_size_ = std::max(disk_size_, from + length);
    block.dirty_begin = block.dirty_end = 0;
    return HostFailure::none;
}

void FileCache::discard_unwritten() {
    for (Block& b : blocks_) {
        if (b.start != no_block && (b.dirty() || !b.loaded)) {
            b.start = no_block;
            b.dirty_begin = b.dirty_end = 0;
        }
    }
    if (writer_ >= 0)
        if (const std::optional<std::uint64_t> now = disk_.regular_size(writer_)) disk_size_ = *now;
    size_ = disk_size_;
}

void FileCache::zero_between(std::uint64_t from, std::uint64_t to) {
    for (Block& b : blocks_) {
        if (b.start == no_block || !b.loaded) continue;
        std::uint64_t begin = std::max(from, b.start);
        std::uint64_t end = std::min(to, b.start + block_size);
        if (begin < end)
            std::memset(b.data.get() + (begin - b.start), 0, static_cast<std::size_t>(end - begin));
    }
}

} // namespace foliator
