#include "platform/files/disk.h"

#include "platform/files/read_in_parts.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace foliator {

namespace {

DiskResult outcome(ssize_t n) {
    if (n < 0) return {0, errno};
    return {static_cast<std::size_t>(n), 0};
}

class HostDisk final : public Disk {
public:
    DiskResult read_at(int fd, std::span<std::uint8_t> out, std::uint64_t position) override {
        // The reads of a split's input are long, and parts of them at once
        // take a fraction of the time where processors are free.
        return parts_.read(fd, out, position);
    }
    DiskResult read_marking(int fd, std::span<std::uint8_t> out, std::uint64_t position,
                            ByteMarks& marks) override {
        return parts_.read(fd, out, position, &marks);
    }

    DiskResult write_at(int fd, std::span<const std::uint8_t> in, std::uint64_t position) override {
        ssize_t n;
        do n = pwrite(fd, in.data(), in.size(), static_cast<off_t>(position));
        while (n < 0 && errno == EINTR);
        return outcome(n);
    }

    DiskResult write_pieces_at(int fd, std::span<const Piece> pieces,
                               std::uint64_t position) override {
        static_assert(sizeof(Piece) == sizeof(iovec));
        std::vector<iovec> vector;
        vector.reserve(pieces.size());
        for (const Piece& piece : pieces)
            vector.push_back({const_cast<std::uint8_t*>(piece.data), piece.size});
        ssize_t n;
        do
            n = pwritev(fd, vector.data(), static_cast<int>(vector.size()),
                        static_cast<off_t>(position));
        while (n < 0 && errno == EINTR);
        return outcome(n);
    }

    int allocate(int fd, std::uint64_t from, std::uint64_t to) override {
        int result;
        do
            result = fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                               static_cast<off_t>(to - from));
        while (result != 0 && errno == EINTR);
        return result == 0 ? 0 : errno;
    }

    int truncate(int fd, std::uint64_t length) override {
        int result;
        do result = ftruncate(fd, static_cast<off_t>(length));
        while (result != 0 && errno == EINTR);
        return result == 0 ? 0 : errno;
    }

    std::optional<std::uint64_t> regular_size(int fd) override {
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        return static_cast<std::uint64_t>(st.st_size);
    }

    std::optional<std::uint64_t> free_bytes(int fd) override {
        struct statvfs fs;
        if (fstatvfs(fd, &fs) != 0 || fs.f_frsize == 0) return std::nullopt;
        return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    }

    bool takes_room_in_writes(int fd) override {
        struct statfs fs;
        return fstatfs(fd, &fs) == 0 && fs.f_type == TMPFS_MAGIC;
    }

    std::uint64_t file_size_limit() override {
        rlimit limit{};
        if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return ~std::uint64_t{0};
        return limit.rlim_cur;
    }

private:
    ReadInParts parts_;
};

} // namespace

DiskResult store_at(Disk& disk, int fd, std::span<const std::uint8_t> in, std::uint64_t position) {
    std::size_t done = 0;
    std::size_t piece = in.size();
    while (done < in.size()) {
        const std::size_t length = std::min(piece, in.size() - done);
        const DiskResult n = disk.write_at(fd, in.subspan(done, length), position + done);
        if (n.count > 0) {
            done += n.count;
            continue;
        }
        const int error = n.error ? n.error : ENOSPC;
        if (error != ENOSPC || length == 1) return {done, error};
        piece = length / 2;
    }
    return {done, 0};
}

Disk& host_disk() {
    // Holds nothing: every call goes straight to the host.
    static HostDisk disk;
    return disk;
}

} // namespace foliator
