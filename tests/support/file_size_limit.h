#pragma once

#include <csignal>
#include <sys/resource.h>

namespace foliator::testing {

// Lowers the limit on the size of files that this process may write, with the
// signal that a write past it would send ignored, so the write just fails.
// The old limit and action come back when the object goes.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit old_{};
    struct sigaction old_action_ {};
};

} // namespace foliator::testing
