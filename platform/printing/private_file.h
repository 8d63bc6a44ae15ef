#pragma once

#include <string>

namespace foliator {

// A temporary file that has no name in any directory from the start
// (O_TMPFILE under TMPDIR or /tmp, else made and unlinked at once), so that
// nothing of it remains after any end of the program, a kill included. Its
// path, /proc/self/fd/N, opens the same file again while the object lives.
class PrivateFile {
public:
    // Raises PrintError when no file can be made.
    PrivateFile();
    ~PrivateFile();
    PrivateFile(const PrivateFile&) = delete;
    PrivateFile& operator=(const PrivateFile&) = delete;

    int fd() const { return fd_; }
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

} // namespace foliator
