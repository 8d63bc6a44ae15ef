/*
 * Answers disk calls from a table of files held in memory, keyed by device and inode. The calls
 * lock the mutex, find their File through a descriptor or a path, and then work on its bytes and
 * room. Both ways of finding end in file_with, which loads the host's bytes at first sight. Room
 * is counted twice, in the file system's free bytes and in the quota, and use and release move
 * both together. The private helpers take no lock and rely on the caller holding it.
 */
#include "support/memory_disk.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace foliator::testing {

namespace {

std::string host_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

} // namespace

void MemoryDisk::set_free_bytes(std::uint64_t bytes, int file_system) {
    std::lock_guard lock(mutex_);
    free_[file_system] = bytes;
}

void MemoryDisk::put_on_file_system(const std::filesystem::path& path, int file_system) {
    std::lock_guard lock(mutex_);
    // Read only when a file is first seen, so a file must be placed before any other call reaches
    // it.
    placed_[std::filesystem::absolute(path).string()] = file_system;
}

void MemoryDisk::set_file_size_limit(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    limit_ = bytes;
}

void MemoryDisk::fail_writes_at(const std::filesystem::path& path, std::uint64_t offset,
                                int error) {
    std::lock_guard lock(mutex_);
    file_of_path(path).failing_write = {offset, error};
}

void MemoryDisk::set_most_per_write(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    most_per_write_ = bytes;
}

void MemoryDisk::set_content(const std::filesystem::path& path, const std::string& bytes) {
    std::lock_guard lock(mutex_);
    File& file = file_of_path(path);
    const std::uint64_t before = file.used();
    file.bytes = bytes;
    // The old size is given back before the new one is taken, and no more is taken than there is.
    // With 10 bytes free, going from 4 bytes to 20 releases 4, then uses min(14, 20) = 14 and
    // leaves 0.
    release(file, before);
    use(file, std::min(available(file), file.used()));
}

std::string MemoryDisk::content(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    return file_of_path(path).bytes;
}

std::uint64_t MemoryDisk::free_bytes_of(int file_system) {
    std::lock_guard lock(mutex_);
    return free_of(file_system);
}

void MemoryDisk::set_quota(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    quota_ = bytes;
}

// The counters are unsigned and would wrap below zero, so callers first hold `bytes` against
// available().
void MemoryDisk::use(File& file, std::uint64_t bytes) {
    free_of(file.file_system) -= bytes;
    quota_ -= bytes;
}

void MemoryDisk::release(File& file, std::uint64_t bytes) {
    free_of(file.file_system) += bytes;
    quota_ += bytes;
}

std::uint64_t MemoryDisk::available(File& file) {
    return std::min(free_of(file.file_system), quota_);
}

std::uint64_t& MemoryDisk::free_of(int file_system) {
    // A file system nobody has set gets half the number range, which leaves releases space to add
    // without wrapping.
    return free_.try_emplace(file_system, ~std::uint64_t{0} / 2).first->second;
}

MemoryDisk::File& MemoryDisk::file_with(Id id, const std::string& host_path) {
    // The host's bytes are read once, on insertion, and are not charged to the free room.
    auto [at, added] = files_.try_emplace(id);
    if (added) {
        at->second.bytes = host_bytes(host_path);
        for (const auto& [path, file_system] : placed_) {
            struct stat st;
            if (::stat(path.c_str(), &st) == 0 && Id(st.st_dev, st.st_ino) == id)
                at->second.file_system = file_system;
        }
    }
    return at->second;
}

MemoryDisk::File* MemoryDisk::file_of_descriptor(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    // Opening through /proc reaches the file even when its name is gone, and leaves the
    // descriptor's own position alone.
    return &file_with({st.st_dev, st.st_ino}, "/proc/self/fd/" + std::to_string(fd));
}

MemoryDisk::File& MemoryDisk::file_of_path(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return file_with({st.st_dev, st.st_ino}, path.string());
}

DiskResult MemoryDisk::put(File& file, const std::uint8_t* data, std::size_t size,
                           std::uint64_t position) {
    size = std::min(size, most_per_write_);
    // The size is already cut to most_per_write_ here. With a failure at 100, a write of 20 at 90
    // stores nothing; in pieces of 8, the one at 90 passes and the one at 98 fails.
    if (file.failing_write && position <= file.failing_write->first &&
        file.failing_write->first < position + size)
        return {0, file.failing_write->second};
    if (position >= limit_) return {0, EFBIG};
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit_ - position));
    const std::uint64_t free = available(file);
    const std::uint64_t used = file.used();
    if (position + size > used) {
        // Room counts from the write's start, including what the file already holds. With 100 used
        // and 10 free, 20 bytes at 95 get 100 + 10 - 95 = 15, and only 10 of them are new.
        const std::uint64_t room = used + free > position ? used + free - position : 0;
        if (refuse_whole_writes_ && size > room) return {0, ENOSPC};
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, room));
        if (size == 0) return {0, ENOSPC};
    }
    if (file.bytes.size() < position + size) file.bytes.resize(position + size);
    std::copy(data, data + size, file.bytes.begin() + static_cast<std::ptrdiff_t>(position));
    // Bytes that land in room reserved earlier are already paid for, so only growth of used() is
    // charged.
    use(file, file.used() - used);
    return {size, 0};
}

DiskResult MemoryDisk::read_at(int fd, std::span<std::uint8_t> out, std::uint64_t position) {
    std::lock_guard lock(mutex_);
    File* file = file_of_descriptor(fd);
    if (!file) return {0, EBADF};
    if (position >= file->bytes.size()) return {0, 0};
    const std::size_t count =
        std::min<std::size_t>(out.size(), file->bytes.size() - static_cast<std::size_t>(position));
    std::copy_n(file->bytes.begin() + static_cast<std::ptrdiff_t>(position), count, out.begin());
    return {count, 0};
}

DiskResult MemoryDisk::write_at(int fd, std::span<const std::uint8_t> in, std::uint64_t position) {
    std::lock_guard lock(mutex_);
    File* file = file_of_descriptor(fd);
    if (!file) return {0, EBADF};
    const DiskResult result = put(*file, in.data(), in.size(), position);
    if (result.count) file->writes.emplace_back(position, result.count);
    return result;
}

std::vector<std::pair<std::uint64_t, std::size_t>>
MemoryDisk::writes_to(const std::filesystem::path& path) {
    std::lock_guard lock(mutex_);
    return file_of_path(path).writes;
}

// All or nothing: 100 bytes reserved up to 300 take 200 more or give ENOSPC. The file's length
// stays as it was, since only the mark in room moves.
int MemoryDisk::reserve(int fd, std::uint64_t from, std::uint64_t to) {
    (void)from;
    std::lock_guard lock(mutex_);
    File* file = file_of_descriptor(fd);
    if (!file) return EBADF;
    if (no_room_ahead_) return EOPNOTSUPP;
    if (to <= file->used()) return 0;
    if (to - file->used() > available(*file)) return ENOSPC;
    use(*file, to - file->used());
    file->room = to;
    return 0;
}

int MemoryDisk::truncate(int fd, std::uint64_t length) {
    std::lock_guard lock(mutex_);
    File* file = file_of_descriptor(fd);
    if (!file) return EBADF;
    if (length > limit_) return EFBIG;
    const std::uint64_t used = file->used();
    file->bytes.resize(static_cast<std::size_t>(length));
    // Room taken ahead is given up even when the length does not change. With 100 bytes and room
    // to 300, cutting to 50 releases 250.
    file->room = 0;
    release(*file, used - std::min(used, file->used()));
    if (file->used() > used) use(*file, std::min(available(*file), file->used() - used));
    return 0;
}

std::optional<std::uint64_t> MemoryDisk::regular_size(int fd) {
    std::lock_guard lock(mutex_);
    File* file = file_of_descriptor(fd);
    if (!file) return std::nullopt;
    return file->bytes.size();
}

std::optional<std::uint64_t> MemoryDisk::free_bytes(int fd) {
    std::lock_guard lock(mutex_);
    File* file = file_of_descriptor(fd);
    if (!file) return std::nullopt;
    return free_of(file->file_system);
}

std::uint64_t MemoryDisk::file_size_limit() {
    std::lock_guard lock(mutex_);
    return limit_;
}

} // namespace foliator::testing
