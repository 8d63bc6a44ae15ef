/*
 * Carries out positioned reads and writes, space reservation, length changes and size queries on
 * open descriptors through Linux system calls. HostDisk turns each call's result into a byte count
 * or errno value, repeating transfers and length changes that a signal interrupts. store_at works
 * above the Disk interface, so its retries when room runs out behave alike on any implementation.
 */
#include "platform/files/disk.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace foliator {

namespace {

DiskResult outcome(ssize_t n) {
    if (n < 0) return {0, errno};
    return {static_cast<std::size_t>(n), 0};
}

class HostDisk final : public Disk {
public:
    DiskResult read_at(int fd, std::span<std::uint8_t> out, std::uint64_t position) override {
        // Until `out` is full or the file ends.
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t n = pread(fd, out.data() + done, out.size() - done,
                                    static_cast<off_t>(position + done));
            if (n < 0 && errno == EINTR) continue;
            // Bytes read before the failure still count, so the caller gets both the count and the
            // error.
            if (n < 0) return {done, errno};
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        // A count below out.size() with error 0 means the file ended there.
        return {done, 0};
    }

    DiskResult write_at(int fd, std::span<const std::uint8_t> in, std::uint64_t position) override {
        ssize_t n;
        do n = pwrite(fd, in.data(), in.size(), static_cast<off_t>(position));
        while (n < 0 && errno == EINTR);
        return outcome(n);
    }

    // `to` must lie past `from`: fallocate rejects a length of zero with EINVAL.
    int reserve(int fd, std::uint64_t from, std::uint64_t to) override {
        int result;
        do
            result = fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                               static_cast<off_t>(to - from));
        while (result != 0 && errno == EINTR);
        return result == 0 ? 0 : errno;
    }

    bool gains_from_reserving(int fd) override {
        struct statfs fs;
        // ext2 and ext3 share this magic number, so they pass too; a failed query just means no
        // reserving.
        return fstatfs(fd, &fs) == 0 && fs.f_type == EXT4_SUPER_MAGIC;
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
        // f_bavail counts blocks open to unprivileged users in units of f_frsize: 1000 blocks of
        // 4096 give 4,096,000 bytes.
        return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    }

    std::uint64_t file_size_limit() override {
        rlimit limit{};
        // A failed query counts as no limit.
        if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return ~std::uint64_t{0};
        return limit.rlim_cur;
    }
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
        // A write that moves nothing and reports no error is taken as a full disk, so each pass
        // either advances, shrinks the piece or returns.
        const int error = n.error ? n.error : ENOSPC;
        if (error != ENOSPC || length == 1) return {done, error};
        // The piece never grows again. With room for 300 of 1000 bytes and oversized writes
        // refused whole, 1000 and 500 fail, 250 fits, then 31, 15, 3 and 1 reach 300, where a
        // single byte fails.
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
