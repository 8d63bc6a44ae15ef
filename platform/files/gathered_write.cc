#include "platform/files/gathered_write.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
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

std::optional<std::uint64_t> reserve_room(int fd, std::uint64_t position, std::uint64_t length) {
    struct stat before {};
    if (length == 0 || fstat(fd, &before) != 0) return std::nullopt;
    const auto old_length = static_cast<std::uint64_t>(before.st_size);
    int result;
    do {
        result = fallocate(fd, 0, static_cast<off_t>(position), static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result == 0) return old_length;
    // A failed allocation may have grown the file part of the way.
    give_back_room(fd, old_length);
    return std::nullopt;
}

void give_back_room(int fd, std::uint64_t old_length) {
    struct stat now {};
    if (fstat(fd, &now) == 0 && static_cast<std::uint64_t>(now.st_size) > old_length) {
        while (ftruncate(fd, static_cast<off_t>(old_length)) != 0 && errno == EINTR) {
        }
    }
}

} // namespace foliator
