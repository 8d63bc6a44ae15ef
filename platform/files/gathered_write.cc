#include "platform/files/gathered_write.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace foliator {

std::size_t total_size(Pieces pieces) {
    std::size_t total = 0;
    for (auto piece : pieces) total += piece.size();
    return total;
}

HostTransfer write_gathered(Disk& disk, int fd, std::uint64_t position, Pieces pieces) {
    // One system call takes at most IOV_MAX pieces. Larger writes also make
    // the page cache take larger blocks of memory, which the host can be slow
    // to find once much memory has gone through it: past about 512 KiB a call,
    // some splits of a large file took several times as long.
    constexpr std::size_t most_pieces = IOV_MAX;
    constexpr std::size_t most_bytes = 512 * 1024;
    std::vector<Disk::Piece> vector;
    vector.reserve(std::min(pieces.size(), most_pieces));
    std::size_t done = 0;
    std::size_t next = 0; // first piece not yet written in full
    std::size_t skip = 0; // bytes of piece `next` already written
    while (next < pieces.size()) {
        vector.clear();
        std::size_t bytes = 0;
        for (std::size_t i = next;
             i < pieces.size() && vector.size() < most_pieces && bytes < most_bytes; ++i) {
            std::size_t from = i == next ? skip : 0;
            std::size_t length = std::min(pieces[i].size() - from, most_bytes - bytes);
            if (length > 0) vector.push_back({pieces[i].data() + from, length});
            bytes += length;
        }
        if (vector.empty()) break;
        const DiskResult n = disk.write_pieces_at(fd, vector, position + done);
        if (n.error != 0) return {done, host_failure_from_errno(n.error)};
        if (n.count == 0) return {done, HostFailure::no_space};
        done += n.count;
        // Past what was written, piece by piece.
        std::size_t left = n.count;
        while (next < pieces.size() && left >= pieces[next].size() - skip) {
            left -= pieces[next].size() - skip;
            skip = 0;
            ++next;
        }
        skip += left;
    }
    return {done, HostFailure::none};
}

bool ReservedRoom::take(Disk& disk, int fd, std::uint64_t position, std::uint64_t length,
                        std::uint64_t ahead) {
    const std::uint64_t needed = position + length;
    // Room taken already was taken within the limit.
    if (needed <= end_) return true;
    // A reservation that keeps the length does not meet the file size limit;
    // the writes would.
    const std::uint64_t limit = disk.file_size_limit();
    if (needed > limit) {
        give_back(disk, fd);
        return false;
    }
    const std::uint64_t from = std::max(end_, position);
    const std::uint64_t wanted = needed + std::min({ahead, most_ahead, limit - needed});
    if (disk.allocate(fd, from, wanted) == 0) {
        end_ = wanted;
        return true;
    }
    if (wanted > needed && disk.allocate(fd, from, needed) == 0) {
        end_ = needed;
        return true;
    }
    // A failed allocation may have taken part of the room all the same.
    end_ = std::max(end_, wanted);
    give_back(disk, fd);
    return false;
}

void ReservedRoom::take_ahead(Disk& disk, int fd, std::uint64_t position, std::uint64_t ahead) {
    const std::uint64_t limit = disk.file_size_limit();
    if (position >= limit || end_ == 0) return;
    const std::uint64_t wanted = position + std::min({ahead, most_ahead, limit - position});
    if (wanted <= end_) return;
    if (disk.allocate(fd, std::max(end_, position), wanted) == 0) {
        end_ = wanted;
        return;
    }
    // A failed allocation may have taken part of the room all the same; the
    // next take finds none held and takes what it needs itself.
    end_ = wanted;
    give_back(disk, fd);
}

void ReservedRoom::give_back(Disk& disk, int fd) {
    const std::uint64_t end = end_;
    end_ = 0;
    if (end == 0) return;
    const std::optional<std::uint64_t> now = disk.regular_size(fd);
    if (!now || *now >= end) return;
    // Cutting a file to its own length frees the blocks held past its end.
    disk.truncate(fd, *now);
}

} // namespace foliator
