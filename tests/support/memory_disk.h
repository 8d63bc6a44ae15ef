#pragma once

#include "platform/files/disk.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace foliator::testing {

// A disk whose files hold their bytes in memory. The files are opened on the
// host as ever (names, modes, devices), but from the first call on a file its
// bytes, length and room are this object's: they start as the host file's
// bytes and never reach it. It can be told to run out of room at any byte
// (one or two file systems), to refuse bytes past a file size limit, to fail
// a write with an error, to make short writes, and to let a file change as if
// another program changed it. Safe to use from several threads.
class MemoryDisk final : public Disk {
public:
    // Every file is on file system 0 unless put on another one.
    void set_free_bytes(std::uint64_t bytes, int file_system = 0);
    void put_on_file_system(const std::filesystem::path& path, int file_system);
    void set_file_size_limit(std::uint64_t bytes);
    // Any write that reaches `offset` of the file fails with `error`.
    void fail_writes_at(const std::filesystem::path& path, std::uint64_t offset, int error);
    // No write moves more than this many bytes.
    void set_most_per_write(std::size_t bytes);
    // As a file system that cannot take room ahead (ext2, many network
    // ones): every allocation is refused as not supported.
    void take_no_room_ahead() { no_room_ahead_ = true; }
    // As ext2 and some network file systems: a write of which only a part
    // fits is refused whole, with nothing stored.
    void refuse_whole_writes() { refuse_whole_writes_ = true; }
    // As a quota that the file systems' free room does not show: all files
    // together may hold no more than this many bytes more, room taken ahead
    // included.
    void set_quota(std::uint64_t bytes);
    // As another program writing the file: its bytes become these.
    void set_content(const std::filesystem::path& path, const std::string& bytes);
    std::string content(const std::filesystem::path& path);
    // Where each write to the file that stored bytes started, and how many.
    std::vector<std::pair<std::uint64_t, std::size_t>> writes_to(const std::filesystem::path& path);
    std::uint64_t free_bytes_of(int file_system);

    DiskResult read_at(int fd, std::span<std::uint8_t> out, std::uint64_t position) override;
    DiskResult write_at(int fd, std::span<const std::uint8_t> in, std::uint64_t position) override;
    int reserve(int fd, std::uint64_t from, std::uint64_t to) override;
    // Always, so that the split's reservations meet every full disk here.
    bool gains_from_reserving(int) override { return true; }
    int truncate(int fd, std::uint64_t length) override;
    std::optional<std::uint64_t> regular_size(int fd) override;
    std::optional<std::uint64_t> free_bytes(int fd) override;
    std::uint64_t file_size_limit() override;

private:
    using Id = std::pair<std::uint64_t, std::uint64_t>; // device, inode
    struct File {
        std::string bytes;
        std::uint64_t room = 0; // taken up to here, past the end or not
        int file_system = 0;
        std::optional<std::pair<std::uint64_t, int>> failing_write; // offset, errno
        std::vector<std::pair<std::uint64_t, std::size_t>> writes;
        std::uint64_t used() const { return std::max<std::uint64_t>(bytes.size(), room); }
    };

    File* file_of_descriptor(int fd);
    File& file_of_path(const std::filesystem::path& path);
    File& file_with(Id id, const std::string& host_path);
    // Writes at most what the limit, the room and the failure let through.
    DiskResult put(File& file, const std::uint8_t* data, std::size_t size, std::uint64_t position);
    std::uint64_t& free_of(int file_system);

    // Takes `bytes` of room for a file, from its file system and the quota.
    void use(File& file, std::uint64_t bytes);
    void release(File& file, std::uint64_t bytes);
    std::uint64_t available(File& file);

    bool no_room_ahead_ = false;
    bool refuse_whole_writes_ = false;
    std::uint64_t quota_ = ~std::uint64_t{0} / 2;
    std::mutex mutex_;
    std::map<Id, File> files_;
    std::map<std::string, int> placed_; // host path: file system, for files not seen yet
    std::map<int, std::uint64_t> free_;
    std::uint64_t limit_ = ~std::uint64_t{0};
    std::size_t most_per_write_ = ~std::size_t{0};
};

} // namespace foliator::testing
