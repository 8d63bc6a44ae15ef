#include "runtime/long_names.h"

#include "runtime/file_names.h"
#include "runtime/run_time_error.h"

namespace foliator {

namespace {

bool is_dot_component(std::string_view component) { return component == "." || component == ".."; }

// The host directory that a name ending in a separator (or a bare drive, or
// nothing) stands for, when it exists.
std::optional<std::string> host_directory_of(const std::string& prefix,
                                             dos_names::AliasMemory& memory) {
    const ResolvedName resolved = resolve_file_name(prefix, memory);
    dos_names::Lookup lookup = dos_names::find(resolved.full_name, memory);
    if (lookup.status != dos_names::Lookup::Status::found) return std::nullopt;
    return lookup.host_path;
}

} // namespace

std::string with_long_names_found(std::string_view name, dos_names::AliasMemory& memory) {
    std::string out;
    std::size_t next = 0;
    if (name.size() >= 2 && name[1] == ':') {
        out = name.substr(0, 2);
        next = 2;
    }
    while (next <= name.size()) {
        std::size_t end = next;
        while (end < name.size() && !dos_names::is_separator(name[end])) ++end;
        std::string component(name.substr(next, end - next));
        if (!component.empty() && !is_dot_component(component)) {
            // A directory on the way that is missing is left for the open to report.
            if (const auto directory = host_directory_of(out, memory)) {
                const dos_names::TypedMatch match =
                    dos_names::match_typed(*directory, component, memory);
                if (match.status == dos_names::TypedMatch::Status::twins)
                    raise_error(err::path_file_access_error);
                if (match.status == dos_names::TypedMatch::Status::one) component = match.dos_name;
            }
        }
        out += component;
        if (end == name.size()) break;
        out += name[end];
        next = end + 1;
    }
    return out;
}

} // namespace foliator
