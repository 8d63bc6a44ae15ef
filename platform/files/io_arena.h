#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace foliator {

// The memory of a split's reads and writes, in one mapping, each part on a
// page of its own: the kernel's copies to and from the page cache run faster
// from bytes that start on a page than from bytes 16 past one, where `malloc`
// puts them.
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
