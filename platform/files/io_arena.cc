#include "platform/files/io_arena.h"

#include <new>
#include <sys/mman.h>
#include <utility>

namespace foliator {

namespace {

constexpr std::size_t page = 4096;
constexpr std::size_t huge_page = 2 * 1024 * 1024;

constexpr std::size_t rounded_up(std::size_t size, std::size_t unit) {
    return (size + unit - 1) / unit * unit;
}

} // namespace

IoArena::IoArena(std::initializer_list<std::size_t> sizes) {
    for (std::size_t size : sizes) {
        offsets_.push_back(length_);
        length_ += rounded_up(size, page);
    }
    // A huge page pays where the parts fill most of one; below that the
    // rest of it would be memory for nothing.
    const bool huge = length_ >= huge_page;
    if (huge) length_ = rounded_up(length_, huge_page);
    const std::size_t slack = huge ? huge_page : 0;
    void* mapped =
        mmap(nullptr, length_ + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    auto* start = static_cast<std::uint8_t*>(mapped);
    base_ = start;
    if (huge) {
        // Huge pages lie on their own edges: the mapping is trimmed to one.
        const auto at = reinterpret_cast<std::uintptr_t>(start);
        base_ = start + (rounded_up(at, huge_page) - at);
        if (base_ > start) munmap(start, static_cast<std::size_t>(base_ - start));
        const std::size_t after =
            static_cast<std::size_t>(start + length_ + slack - (base_ + length_));
        if (after) munmap(base_ + length_, after);
        madvise(base_, length_, MADV_HUGEPAGE);
    }
}

IoArena::~IoArena() {
    if (base_) munmap(base_, length_);
}

IoArena::IoArena(IoArena&& other) noexcept
    : base_(std::exchange(other.base_, nullptr)), length_(std::exchange(other.length_, 0)),
      offsets_(std::move(other.offsets_)) {}

IoArena& IoArena::operator=(IoArena&& other) noexcept {
    if (this != &other) {
        if (base_) munmap(base_, length_);
        base_ = std::exchange(other.base_, nullptr);
        length_ = std::exchange(other.length_, 0);
        offsets_ = std::move(other.offsets_);
    }
    return *this;
}

} // namespace foliator
