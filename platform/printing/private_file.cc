/*
 * Opens an unnamed temporary file in the constructor, holds its descriptor until the destructor,
 * and builds from the descriptor's number a path by which the process can reopen it.
 */
#include "platform/printing/private_file.h"

#include "platform/printing/print_service.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace foliator {

namespace {

std::string temporary_directory() {
    const char* base = std::getenv("TMPDIR");
    return base != nullptr && *base != '\0' ? base : "/tmp";
}

// For file systems without O_TMPFILE: a named file, unlinked before anything
// is written to it.
int unlinked_file(const std::string& directory) {
    std::string pattern = directory + "/foliator-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkostemp writes the chosen name over the X's in place, so it needs a writable, terminated
    // buffer.
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.data());
    return fd;
}

} // namespace

PrivateFile::PrivateFile() {
    const std::string directory = temporary_directory();
    fd_ = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Kernels too old to know O_TMPFILE answer EISDIR; other failures, such as EACCES, go straight
    // to the throw below.
    if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
        fd_ = unlinked_file(directory);
    if (fd_ < 0)
        throw PrintError{"cannot make a temporary file in " + directory + ": " +
                         std::strerror(errno)};
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

PrivateFile::~PrivateFile() { close(fd_); }

} // namespace foliator
