#pragma once

#include "platform/files/dos_names.h"
#include "platform/host_failure.h"

#include <cstddef>
#include <string>
#include <string_view>

// A name as the dialogue takes it, made into its full DOS name and found on
// the host in one walk, so that an open hands one host path down.
namespace foliator::dos_names {

// A name as typed, made into a full name: drive, directory, 8.3 components in
// upper case ("may.txt" in C:\LETTERS gives "C:\LETTERS\MAY.TXT"). The current
// directory is named as `memory` has named it before.
struct FullName {
    enum class Status {
        made,
        bad_name, // too long, a forbidden byte, two dots or ".." above the root
        no_drive, // a drive that does not exist
    };
    Status status = Status::made;
    std::string full_name;
    bool wildcard = false;          // the last component holds * or ?
    std::size_t last_component = 0; // index of the last component's start
};
FullName full_name_of(std::string_view typed, AliasMemory& memory);

// Where a typed name leads. A component that is, in some letter case, the
// host name of one entry of its directory (a long name typed in full, such as
// "Read Me First") stands for that entry before the 8.3 rules cut it; case
// twins that share it are `case_twins`. The statuses come in the order an open
// reports them: the name's own faults first, then what the host holds.
struct TypedPath {
    enum class Status {
        found,
        last_missing, // host_path is where the file would be made
        bad_name,     // as FullName's, or a wildcard
        no_drive,
        case_twins,        // a long name typed in full that case twins share
        directory_missing, // a directory on the way is not there
        ambiguous,         // case twins share the last component
        unreadable,        // no descriptor left to read a directory on the way
    };
    Status status = Status::found;
    std::string full_name;
    std::string host_path;
    HostFailure failure = HostFailure::none; // when unreadable
};
// With `as_text`, the name as the user's UTF-8 text where it holds characters
// that code page 437 lacks ('?' in `typed`): a component that holds one is
// the entry whose host name it is in some letter case, or else bad_name.
TypedPath find_typed(std::string_view typed, AliasMemory& memory, std::string_view as_text = {});

} // namespace foliator::dos_names
