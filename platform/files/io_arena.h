#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace foliator {

// The memory of a split's reads and writes, in one mapping: each part starts
// on a page of its own, and the mapping asks the host for huge pages. The
// kernel's copies to and from the page cache then run from aligned bytes and
// meet few page faults and TLB misses; where the host gives no huge pages,
// small ones do, and only what is touched counts.
class IoArena {
public:
    IoArena() = default;
    explicit IoArena(std::initializer_list<std::size_t> sizes);
    ~IoArena();
    IoArena(IoArena&& other) noexcept;
    IoArena& operator=(IoArena&& other) noexcept;
    IoArena(const IoArena&) = delete;
    IoArena& operator=(const IoArena&) = delete;

    std::uint8_t* part(std::size_t i) const { return base_ + offsets_[i]; }

private:
    std::uint8_t* base_ = nullptr;
    std::size_t length_ = 0;
    std::vector<std::size_t> offsets_;
};

} // namespace foliator
