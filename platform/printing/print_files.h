#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace foliator {

// The print path's files, read and written in pieces, so that it holds a
// few MiB of a document of any size. Failures raise PrintError with the
// file's name and the reason.

inline constexpr std::size_t print_piece_size = 1 << 20;

// Every byte of `path` ("-": standard input, from where it stands), in
// pieces of at most print_piece_size handed to `take` in order.
void read_in_pieces(const std::string& path, const std::function<void(std::string_view)>& take);

// Writes to a descriptor it does not own through a buffer of one piece.
class PieceWriter {
public:
    PieceWriter(int fd, std::string name);
    void put(std::string_view bytes);
    // Writes what the buffer holds; also done by put once it is full.
    void flush();

private:
    int fd_;
    std::string name_;
    std::string buffer_;
};

// The pages of `path` (each ended by a form feed but maybe the last) last
// first, each ended by a form feed, after one blank page when `blank_first`.
// The file is read from its end in pieces of `piece_size` bytes.
void write_pages_last_first(const std::string& path, PieceWriter& out, bool blank_first,
                            std::size_t piece_size = print_piece_size);

} // namespace foliator
