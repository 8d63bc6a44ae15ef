#pragma once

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
HostTransfer write_gathered(int fd, std::uint64_t position, Pieces pieces);

} // namespace foliator
