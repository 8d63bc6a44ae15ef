/*
 * Reads and writes whole files with plain system calls, carrying on after interrupted calls and
 * partial transfers. A Descriptor closes the file on each way out, thrown errors included.
 */
#include "platform/printing/print_files.h"

#include "platform/printing/print_service.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace foliator {

namespace {

// Takes errno as a number, so that building the message cannot change it.
[[noreturn]] void fail(const std::string& path, int error) {
    throw PrintError{path + ": " + std::strerror(error)};
}

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

} // namespace

std::string read_whole_file(const std::string& path) {
    Descriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) fail(path, errno);
    std::string bytes;
    char chunk[64 * 1024];
    for (;;) {
        const ssize_t got = read(file.fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) fail(path, errno);
        if (got == 0) return bytes;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
}

void write_whole_file(const std::string& path, std::string_view bytes) {
    // Mode 0600 applies only when the file is created; an existing one is emptied and keeps its
    // mode.
    Descriptor file{open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (file.fd < 0) fail(path, errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = write(file.fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) fail(path, errno);
        done += static_cast<std::size_t>(wrote);
    }
    // Checked because some file systems report a failed write only here. Setting fd to -1
    // afterwards stops the destructor from closing it twice.
    if (close(file.fd) != 0) {
        file.fd = -1;
        fail(path, errno);
    }
    file.fd = -1;
}

} // namespace foliator
