#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace foliator {

// What one call on an open file did: the bytes it moved, and the errno value
// of its failure (0 for none). An interrupted call is made again inside.
struct DiskResult {
    std::size_t count = 0;
    int error = 0;
};

// The calls on open host files that the file service makes for their bytes,
// their room and their length. The program uses the host's own; tests put an
// in-memory disk in its place that can run out of room at any byte, refuse
// bytes past a size limit, fail a write or let a file change from outside.
class Disk {
public:
    virtual ~Disk() = default;

    virtual DiskResult read_at(int fd, std::span<std::uint8_t> out, std::uint64_t position) = 0;
    virtual DiskResult write_at(int fd, std::span<const std::uint8_t> in,
                                std::uint64_t position) = 0;
    // Reserves space for the bytes from `from` to `to` without changing the
    // file's length; 0 or the errno value.
    virtual int reserve(int fd, std::uint64_t from, std::uint64_t to) = 0;
    // Whether writes that grow the file cost less with their space reserved
    // ahead: so where the file system otherwise accounts for every block as
    // it is written (ext4, about an eighth of a split's time); not on tmpfs,
    // where reserving zeroes pages that the writes then fill again.
    virtual bool gains_from_reserving(int fd) = 0;
    // Sets the file's length; a length at or past the end frees whatever
    // room is held past it.
    virtual int truncate(int fd, std::uint64_t length) = 0;
    // The length of a regular file; nothing for anything else or a failure.
    virtual std::optional<std::uint64_t> regular_size(int fd) = 0;
    // The bytes that the file system of the file can still take.
    virtual std::optional<std::uint64_t> free_bytes(int fd) = 0;
    // No byte of any file may lie at or past this offset.
    virtual std::uint64_t file_size_limit() = 0;
};

// The host's own file system calls.
Disk& host_disk();

// Writes all of `in` from `position` as far as the file takes it. A write
// refused for want of room is tried again in ever smaller pieces, down to a
// byte, since some file systems refuse a whole write of which a part fits:
// the count is then where writing byte by byte would stop.
DiskResult store_at(Disk& disk, int fd, std::span<const std::uint8_t> in, std::uint64_t position);

} // namespace foliator
