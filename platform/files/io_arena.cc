/*
 * Lays the requested parts end to end in one anonymous mapping with a single owner; a move leaves
 * its source nothing to unmap.
 */
#include "platform/files/io_arena.h"

#include <new>
#include <sys/mman.h>
#include <utility>

namespace foliator {

namespace {

constexpr std::size_t page = 4096;

} // namespace

IoArena::IoArena(std::initializer_list<std::size_t> sizes) {
    for (std::size_t size : sizes) {
        offsets_.push_back(length_);
        // Rounded up to whole pages, so 5000 bytes take 8192; a size of 0 adds nothing, and its
        // offset is the next part's too.
        length_ += (size + page - 1) / page * page;
    }
    void* mapped =
        mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Sizes that are all zero end here as well, since mmap refuses an empty length.
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<std::uint8_t*>(mapped);
}

IoArena::~IoArena() {
    if (base_) munmap(base_, length_);
}

IoArena::IoArena(IoArena&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), length_(std::exchange(other.length_, 0)),
      offsets_(std::move(other.offsets_)) {}

IoArena& IoArena::operator=(IoArena&& other) noexcept {
    if (this != &other) {
        // Pointers got earlier from this arena's part() dangle from here on.
        if (base_) munmap(base_, length_);
        base_ = std::exchange(other.base_, nullptr);
        length_ = std::exchange(other.length_, 0);
        offsets_ = std::move(other.offsets_);
    }
    return *this;
}

} // namespace foliator
