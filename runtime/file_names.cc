/*
 * Turns a name into its full form or raises the error for its fault; without a caller's alias
 * memory, a fresh one serves that single call.
 */
#include "runtime/file_names.h"

#include "platform/files/dos_paths.h"
#include "runtime/run_time_error.h"

namespace foliator {

ResolvedName resolve_file_name(std::string_view name) {
    dos_names::AliasMemory fresh;
    return resolve_file_name(name, fresh);
}

ResolvedName resolve_file_name(std::string_view name, dos_names::AliasMemory& memory) {
    dos_names::FullName full = dos_names::full_name_of(name, memory);
    switch (full.status) {
    case dos_names::FullName::Status::bad_name:
        // raise_error does not return, so this case cannot fall through into the next.
        raise_error(err::bad_file_name);
    case dos_names::FullName::Status::no_drive:
        raise_error(err::device_unavailable);
    case dos_names::FullName::Status::made:
        break;
    }
    return ResolvedName{std::move(full.full_name), full.wildcard, full.last_component};
}

} // namespace foliator
