#pragma once

#include "platform/files/disk.h"
#include "platform/host_failure.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace foliator {

// The outcome of a read or write: how many bytes moved, and why it stopped
// short when it did.
struct HostTransfer {
    std::size_t count = 0;
    HostFailure failure = HostFailure::none;
};

// The bytes of one host file as every handle on it sees them. A bounded set
// of blocks stands in for the file's content, so single-byte transfers cost no
// system call; changed bytes reach the file when their block is evicted, on
// write_back() and on cut(). When a write-back fails, the bytes that reached
// the file stay there and every other unwritten byte is dropped, so the cache
// then shows the file as it really is. Reads follow changes that another
// program makes meanwhile: the file's length is checked again whenever a read
// moves to another block, when a block is loaded and at the apparent end,
// which is also read past, as files whose reported size is 0 need.
//
// Written bytes enter only with the room to store them: the file system's
// room is taken for them as they come (without changing the file's length),
// and no byte at or past the file size limit enters. A write that finds no
// room for all of its bytes takes those that fit and fails with no_space
// there, as writing each byte straight to the file would; so a write-back
// never runs out of room.
class FileCache {
public:
    static constexpr std::size_t block_size = 64 * 1024;
    static constexpr std::size_t max_blocks = 8;
    // Reads of at least this many bytes skip the blocks where none is cached.
    static constexpr std::size_t direct_read_size = 16 * 1024;

    FileCache(Disk& disk, std::uint64_t disk_size);

    // The descriptors that blocks are loaded and written back through; -1 for
    // none (a file open for writing alone cannot be loaded).
    void set_descriptors(int reader, int writer);

    // The file's length as the program sees it.
    std::uint64_t size() const { return size_; }
    bool dirty() const;

    // Reads stop short at the end of the file.
    HostTransfer read(std::uint64_t position, std::span<std::uint8_t> out);
    HostTransfer write(std::uint64_t position, std::span<const std::uint8_t> in);
    // Writes the bytes straight to the file, with nothing of the file left in
    // the cache. Needs a descriptor to write through.
    HostTransfer write_direct(std::uint64_t position, std::span<const std::uint8_t> in);
    // write_direct in two halves, for a write that is made elsewhere: the
    // descriptor to make it through, once the file holds everything the cache
    // held (-1 and the failure when it cannot); then what the write did.
    int start_direct(HostFailure& failure);
    void direct_written(std::uint64_t position, HostTransfer moved);
    HostFailure write_back();
    // Frees the room held past the file's end, once every byte is written
    // back; whether any was held.
    bool release_reserved_space();
    // Reserves the space for writes made elsewhere up to `end`; where the
    // disk refuses, nothing stays held past the file's end and it is false.
    bool reserve_ahead(std::uint64_t end);
    // Shortens the file to `length` bytes; a longer length changes nothing.
    HostFailure cut(std::uint64_t length);

private:
    static constexpr std::uint64_t no_block = ~std::uint64_t{0};

    struct Block {
        std::uint64_t start = no_block;
        std::unique_ptr<std::uint8_t[]> data;
        bool loaded = false; // holds the file's bytes, not only the dirty range
        std::size_t dirty_begin = 0;
        std::size_t dirty_end = 0;
        std::uint64_t last_use = 0;
        bool dirty() const { return dirty_begin < dirty_end; }
    };

    enum class Use { read, write, write_from_start };
    Block* acquire(std::uint64_t start, Use use, HostFailure& failure);
    Block* find(std::uint64_t start);
    std::uint64_t next_block_after(std::uint64_t position) const;
    HostTransfer read_direct(std::uint64_t position, std::span<std::uint8_t> out);
    HostTransfer read_past_end(std::uint64_t position, std::span<std::uint8_t> out);
    // Takes in a length of the file that someone else changed.
    void revalidate();
    void grew_to(std::uint64_t disk_size);
    void shrank_to(std::uint64_t disk_size, const Block* keep = nullptr);
    // Loaded bytes from `from` on are the file's no longer.
    void forget_from(std::uint64_t from, const Block* keep);
    std::uint64_t written_end() const;
    Block* free_slot(HostFailure& failure);
    // Reads the file's bytes into the block, around the new ones it holds.
    HostFailure load(Block& block);
    HostFailure flush(Block& block);
    void discard_unwritten();
    // A write past the end leaves zeros in the gap, as the file itself would.
    void zero_between(std::uint64_t from, std::uint64_t to);
    // Takes the room for the bytes up to `end` (and some way past, where the
    // disk has it to spare); returns how far bytes may now be stored.
    std::uint64_t reserve_space(std::uint64_t end);
    bool space_reserved_to(std::uint64_t end, int& error);
    void cut_to_own_length();

    Disk& disk_;
    std::vector<Block> blocks_;
    std::size_t hint_ = 0;
    std::uint64_t size_;
    std::uint64_t disk_size_;
    std::uint64_t clock_ = 0;
    std::uint64_t last_read_block_ = no_block;
    int reader_ = -1;
    int writer_ = -1;
    std::uint64_t size_limit_;       // as it was when space was last reserved
    std::uint64_t reserved_end_ = 0; // space reserved for cached bytes reaches here
    bool reserves_ahead_ = true;     // false on a file system that cannot reserve it
};

} // namespace foliator
