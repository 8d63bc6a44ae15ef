#pragma once

#include "platform/files/disk.h"
#include "platform/files/file_cache.h"

#include <cstdint>
#include <span>

namespace foliator {

// Bytes scattered over the caller's memory that belong one after another in a
// file, such as the pages of one output within a run of the input.
using Pieces = std::span<const std::span<const std::uint8_t>>;

std::size_t total_size(Pieces pieces);

// Writes the pieces one after another from `position` on, straight from the
// caller's memory, in as few system calls as the host allows. Stops at the
// first failure; the bytes before it are in the file.
HostTransfer write_gathered(Disk& disk, int fd, std::uint64_t position, Pieces pieces);

// The room that the file system holds for the coming bytes of one file, past
// its end and without changing its length. Once taken, writing those bytes
// cannot run out of room on a full disk. Taking it some way ahead of the
// writes also keeps the file's blocks together, which makes them cheaper.
class ReservedRoom {
public:
    // At most this much is taken ahead of the bytes that are about to come.
    static constexpr std::uint64_t most_ahead = 8 * 1024 * 1024;

    // Takes the room for `length` bytes from `position` on and, where there
    // is room, for up to `ahead` bytes after them. False when the room for
    // the `length` bytes is not there or they would pass the file size limit;
    // nothing is then held.
    bool take(Disk& disk, int fd, std::uint64_t position, std::uint64_t length,
              std::uint64_t ahead);
    // Takes, where there is room, up to `ahead` bytes past `position` that
    // are not held yet, for the writes still to come; what cannot be taken
    // is left, and nothing of it is held then. Made on the writing thread,
    // after a write, so that taking room, which on tmpfs costs as much as
    // the write, comes off the thread that reads and sorts the input.
    void take_ahead(Disk& disk, int fd, std::uint64_t position, std::uint64_t ahead);
    // Gives back what lies past the file's end, where no byte came.
    void give_back(Disk& disk, int fd);
    bool holds_any() const { return end_ != 0; }

private:
    std::uint64_t end_ = 0; // the room taken reaches this far
};

} // namespace foliator
