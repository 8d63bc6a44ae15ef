#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace foliator {

// Bytes for reads and writes of files, starting on a memory page: the
// kernel's copies to and from the page cache run faster from there.
struct IoBufferFree {
    void operator()(std::uint8_t* bytes) const {
        ::operator delete[](bytes, std::align_val_t{io_buffer_alignment});
    }
    static constexpr std::size_t io_buffer_alignment = 4096;
};
using IoBuffer = std::unique_ptr<std::uint8_t[], IoBufferFree>;

inline IoBuffer make_io_buffer(std::size_t size) {
    return IoBuffer(static_cast<std::uint8_t*>(
        ::operator new[](size, std::align_val_t{IoBufferFree::io_buffer_alignment})));
}

} // namespace foliator
