#pragma once

#include "platform/files/file_cache.h"

#include <cstdint>
#include <optional>
#include <span>

namespace foliator {

// Bytes scattered over the caller's memory that belong one after another in a
// file, such as the pages of one output within a run of the input.
using Pieces = std::span<const std::span<const std::uint8_t>>;

std::size_t total_size(Pieces pieces);

// Writes the pieces one after another from `position` on, straight from the
// caller's memory, in as few system calls as the host allows. Stops at the
// first failure; the bytes before it are in the file.
HostTransfer write_gathered(int fd, std::uint64_t position, Pieces pieces);

// Takes the file's room for `length` bytes from `position` before they are
// written, so that writing them cannot run out of it (a full disk, a file
// size limit). Returns the file's length before, for give_back_room; nothing
// when the room is not there, and the file is then as it was.
std::optional<std::uint64_t> reserve_room(int fd, std::uint64_t position, std::uint64_t length);
// A file that grew for a reservation gets its old length back.
void give_back_room(int fd, std::uint64_t old_length);

} // namespace foliator
