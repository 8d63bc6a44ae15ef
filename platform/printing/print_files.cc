/*
 * Copies print data in bounded pieces, either straight through to a callback or with its pages in
 * reverse order. Reversal finds page starts by searching backwards for form feeds, then copies
 * each page forwards into a PieceWriter, which gathers bytes and writes them a piece at a time.
 * System calls cut short by a signal are tried again; other errors end the work as a PrintError,
 * and Descriptor closes the opened file on the way out.
 */
#include "platform/printing/print_files.h"

#include "platform/printing/print_service.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace foliator {

namespace {

[[noreturn]] void fail(const std::string& path, int error) {
    throw PrintError{path + ": " + std::strerror(error)};
}

// Leaves descriptors 0 to 2 open, so standard input survives read_in_pieces; the same test skips
// the -1 of a failed open.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd > STDERR_FILENO) close(fd);
    }
};

// Uses pread, so the file's own position plays no part and reads may come in any order. Returns
// only with all `count` bytes in place.
void read_fully_at(int fd, const std::string& name, char* to, std::size_t count,
                   std::uint64_t offset) {
    while (count > 0) {
        const ssize_t got = pread(fd, to, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail(name, errno);
        if (got == 0) fail(name, EIO); // the file shrank under us
        to += got;
        count -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
}

} // namespace

void read_in_pieces(const std::string& path, const std::function<void(std::string_view)>& take) {
    const bool standard_input = path == "-";
    Descriptor file{standard_input ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    const std::string name = standard_input ? "standard input" : path;
    if (file.fd < 0) fail(name, errno);
    std::vector<char> piece(print_piece_size);
    for (;;) {
        const ssize_t got = read(file.fd, piece.data(), piece.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail(name, errno);
        if (got == 0) return;
        // The view points into the buffer that the next read overwrites: `take` must use or copy
        // the bytes before it returns.
        take(std::string_view(piece.data(), static_cast<std::size_t>(got)));
    }
}

PieceWriter::PieceWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {
    buffer_.reserve(print_piece_size);
}

// With 1048000 bytes held, 1000 new ones are split: 576 fill the buffer and go out, 424 wait. No
// destructor writes that rest, so the caller must end with flush.
void PieceWriter::put(std::string_view bytes) {
    while (!bytes.empty()) {
        const std::size_t room = print_piece_size - buffer_.size();
        const std::size_t part = std::min(room, bytes.size());
        buffer_.append(bytes.substr(0, part));
        bytes.remove_prefix(part);
        if (buffer_.size() == print_piece_size) flush();
    }
}

void PieceWriter::flush() {
    std::size_t done = 0;
    while (done < buffer_.size()) {
        const ssize_t wrote = write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) fail(name_, errno);
        done += static_cast<std::size_t>(wrote);
    }
    buffer_.clear();
}

void write_pages_last_first(const std::string& path, PieceWriter& out, bool blank_first,
                            std::size_t piece_size) {
    Descriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) fail(path, errno);
    struct stat info {};
    if (fstat(file.fd, &info) != 0) fail(path, errno);
    // The size is taken once: bytes appended later are not printed, and a file that shrinks raises
    // an error.
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (blank_first) out.put("\f");
    if (size == 0) return out.flush();
    char last = 0;
    read_fully_at(file.fd, path, &last, 1, size - 1);

    // One piece of the file in memory, [window, window + held), moved back
    // as the look for form feeds goes back.
    std::vector<char> piece(piece_size);
    // An empty window at the end of the file makes the first look load a piece. `piece_size` must
    // be above zero, or the window could never move back.
    std::uint64_t window = size;
    std::size_t held = 0;
    auto copy_page = [&](std::uint64_t from, std::uint64_t to) {
        // A page that straddles two loaded pieces fails this test too, as does the file's last
        // page, whose final byte is never loaded.
        if (from >= window && to <= window + held) {
            out.put(std::string_view(piece.data() + (from - window),
                                     static_cast<std::size_t>(to - from)));
            return;
        }
        // A page longer than the piece: read again from the file.
        std::vector<char> copy(piece_size);
        for (std::uint64_t at = from; at < to;) {
            const auto part = static_cast<std::size_t>(
                std::min<std::uint64_t>(to - at, static_cast<std::uint64_t>(copy.size())));
            read_fully_at(file.fd, path, copy.data(), part, at);
            out.put(std::string_view(copy.data(), part));
            at += part;
        }
    };
    // For "a\fb", the form feed at 1 gives start 2, so "b" goes out with an added form feed; then
    // page_end is 2, nothing is found before 1, and "a\f" follows.
    std::uint64_t page_end = size;
    while (page_end > 0) {
        // Looking back for the form feed that ends the page before; the
        // page's own, its last byte, is not that one.
        std::uint64_t look = page_end - 1;
        std::uint64_t start = 0;
        while (look > 0) {
            if (look <= window) {
                const std::uint64_t from =
                    look > piece.size() ? look - static_cast<std::uint64_t>(piece.size()) : 0;
                held = static_cast<std::size_t>(look - from);
                read_fully_at(file.fd, path, piece.data(), held, from);
                window = from;
            }
            const std::size_t end = static_cast<std::size_t>(look - window);
            const void* found = memrchr(piece.data(), '\f', end);
            if (found != nullptr) {
                start = window +
                        static_cast<std::uint64_t>(static_cast<const char*>(found) - piece.data()) +
                        1;
                break;
            }
            look = window;
        }
        copy_page(start, page_end);
        // Only the file's last page can lack its form feed; without one it would run into the page
        // written next.
        if (page_end == size && last != '\f') out.put("\f");
        page_end = start;
    }
    out.flush();
}

} // namespace foliator
