/*
 * Sorts errno values into the failure classes that the program tells apart, and fetches the host's
 * wording for them. Several values may share a class, and a value without a case of its own
 * becomes `other`, so no error leaves the switch unclassified.
 */
#include "platform/host_failure.h"

#include <cerrno>
#include <cstring>

namespace foliator {

HostFailure host_failure_from_errno(int error) {
    switch (error) {
    case 0:
        return HostFailure::none;
    case ENOENT:
    case ENOTDIR:
        return HostFailure::path_not_found;
    case EACCES:
    case EPERM:
    case EBADF: // a handle opened without that access
        return HostFailure::access_denied;
    case EISDIR:
        return HostFailure::is_directory;
    case ETXTBSY:
    case EBUSY:
    case EAGAIN:
        return HostFailure::sharing_violation;
    case EROFS:
        return HostFailure::write_protected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return HostFailure::no_space;
    case EMFILE:
    case ENFILE:
        return HostFailure::too_many_open;
    case ENXIO:
    case ENODEV:
        return HostFailure::no_such_unit;
    case ENOMEDIUM:
        return HostFailure::not_ready;
    case EMEDIUMTYPE:
        return HostFailure::unknown_medium;
    case ETIMEDOUT:
        return HostFailure::timed_out;
    case EIO:
    case EPIPE:
        return HostFailure::device_error;
    default:
        return HostFailure::other;
    }
}

// The returned string is a copy made before `buffer` goes, so it does not matter whether the text
// lay there or in the library's own storage.
std::string host_error_text(int error) {
    char buffer[256];
    // The GNU strerror_r, which may return a text of its own instead.
    return strerror_r(error, buffer, sizeof buffer);
}

} // namespace foliator
