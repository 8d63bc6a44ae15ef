#pragma once

#include <cstdint>
#include <string>

namespace foliator {

// Why a host file or device operation failed, in the classes that the program
// tells apart. The layers above turn them into error numbers.
enum class HostFailure : std::uint8_t {
    none,
    path_not_found,    // the entry, or a directory on the way, does not exist
    access_denied,     // refused by permissions, or a handle without that access
    is_directory,      // a directory where a file was meant
    sharing_violation, // held or locked by someone else
    write_protected,   // a read-only file system
    no_space,          // no room left for the bytes or for a new entry
    too_many_open,     // no descriptor left
    no_such_unit,      // a device node with no device behind it
    not_ready,         // no medium in the drive
    unknown_medium,    // a medium that the drive cannot read
    timed_out,         // a device that did not answer
    device_error,      // any other failure of the device itself
    interrupted,       // a signal asked the program to end during a wait
    own_terminal,      // the program's own terminal, which its keys come from
    already_open,      // a regular file that another handle of the same job holds
    other,             // any other refusal
};

HostFailure host_failure_from_errno(int error);

// The host's own words for an errno ("Permission denied").
std::string host_error_text(int error);

} // namespace foliator
