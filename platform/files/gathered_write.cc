#include "platform/files/gathered_write.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace foliator {

std::size_t total_size(Pieces pieces) {
    std::size_t total = 0;
    for (auto piece : pieces) total += piece.size();
    return total;
}

HostTransfer write_gathered(int fd, std::uint64_t position, Pieces pieces) {
    // One system call takes at most IOV_MAX pieces. Larger writes also make
    // the page cache take larger blocks of memory, which the host can be slow
    // to find once much memory has gone through it: past about 512 KiB a call,
    // some splits of a large file took several times as long.
    constexpr std::size_t most_pieces = IOV_MAX;
    constexpr std::size_t most_bytes = 512 * 1024;
    std::vector<iovec> vector;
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
            if (length > 0)
                vector.push_back({const_cast<std::uint8_t*>(pieces[i].data()) + from, length});
            bytes += length;
        }
        if (vector.empty()) break;
        ssize_t n = pwritev(fd, vector.data(), static_cast<int>(vector.size()),
                            static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {done, n < 0 ? host_failure_from_errno(errno) : HostFailure::no_space};
        done += static_cast<std::size_t>(n);
        // Past what was written, piece by piece.
        std::size_t left = static_cast<std::size_t>(n);
        while (next < pieces.size() && left >= pieces[next].size() - skip) {
            left -= pieces[next].size() - skip;
            skip = 0;
            ++next;
        }
        skip += left;
    }
    return {done, HostFailure::none};
}

namespace {

// Where the host's limit on the size of a file lies. A reservation that keeps
// the length does not meet it; the writes would.
std::uint64_t file_size_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return ~std::uint64_t{0};
    return limit.rlim_cur;
}

bool allocate_keeping_length(int fd, std::uint64_t from, std::uint64_t to) {
    int result;
    do {
        result = fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                           static_cast<off_t>(to - from));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

bool ReservedRoom::take(int fd, std::uint64_t position, std::uint64_t length, std::uint64_t ahead) {
    const std::uint64_t needed = position + length;
    // Room taken already was taken within the limit.
    if (needed <= end_) return true;
    const std::uint64_t limit = file_size_limit();
    if (needed > limit) {
        give_back(fd);
        return false;
    }
    const std::uint64_t from = std::max(end_, position);
    const std::uint64_t wanted = needed + std::min({ahead, most_ahead, limit - needed});
    if (allocate_keeping_length(fd, from, wanted)) {
        end_ = wanted;
        return true;
    }
    if (wanted > needed && allocate_keeping_length(fd, from, needed)) {
        end_ = needed;
        return true;
    }
    // A failed allocation may have taken part of the room all the same.
    end_ = std::max(end_, wanted);
    give_back(fd);
    return false;
}

void ReservedRoom::give_back(int fd) {
    const std::uint64_t end = end_;
    end_ = 0;
    struct stat now {};
    if (end == 0 || fstat(fd, &now) != 0 || static_cast<std::uint64_t>(now.st_size) >= end) return;
    // Cutting a file to its own length frees the blocks held past its end.
    while (ftruncate(fd, now.st_size) != 0 && errno == EINTR) {
    }
}

} // namespace foliator
