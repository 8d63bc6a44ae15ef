#include "runtime/file_names.h"

#include "platform/files/dos_names.h"
#include "platform/text/ascii.h"
#include "runtime/run_time_error.h"

namespace foliator {
namespace {

constexpr std::size_t longest_full_name = 129;
// "C:" comes first and a separator always follows it.
constexpr std::size_t root_separator = 2;

void check_length(const std::string& full_name) {
    if (full_name.size() > longest_full_name) raise_error(err::bad_file_name);
}

// What has been seen of the component that is being taken.
struct Component {
    std::size_t start = 0; // index of its first character in the full name
    int leading_dots = 0;  // 1 or 2 for the components "." and ".."
    bool dot = false;      // typed or inserted
    int name_length = 0;
    int extension_length = 0;
    bool wildcard = false;
};

// Removes a "." or ".." component (and the component that ".." leaves) from
// the end of the full name; what stays ends with a separator.
void drop_dot_component(std::string& full_name, const Component& part) {
    if (part.leading_dots == 1) {
        full_name.resize(part.start);
        return;
    }
    const std::size_t before_separator = part.start - 1;
    if (before_separator == root_separator) raise_error(err::bad_file_name);
    const std::size_t previous = full_name.find_last_of("\\/", before_separator - 1);
    full_name.resize(previous + 1);
}

} // namespace

ResolvedName resolve_file_name(std::string_view name) {
    dos_names::AliasMemory fresh;
    return resolve_file_name(name, fresh);
}

ResolvedName resolve_file_name(std::string_view name, dos_names::AliasMemory& memory) {
    std::string full;
    std::size_t next = 0;
    char drive = 0;
    if (name.size() >= 2 && name[1] == ':') {
        drive = ascii_upper(name[0]);
        next = 2;
    } else {
        drive = dos_names::current_drive();
    }
    full += drive;
    full += ':';

    if (next == name.size() || !dos_names::is_separator(name[next])) {
        const auto directory = dos_names::current_directory(drive, memory);
        if (!directory) raise_error(err::device_unavailable);
        full += '\\';
        full += *directory;
        if (full.back() != '\\') full += '\\';
        check_length(full);
    }

    Component part{.start = full.size()};
    for (; next < name.size(); ++next) {
        const char c = ascii_upper(name[next]);
        full += c;
        check_length(full);

        if (dos_names::is_separator(c)) {
            if (part.leading_dots > 0) {
                full.pop_back();
                drop_dot_component(full, part);
            }
            part = Component{.start = full.size()};
            continue;
        }
        if (part.leading_dots > 0 || (c == '.' && full.size() - 1 == part.start)) {
            if (c != '.' || part.leading_dots == 2) raise_error(err::bad_file_name);
            ++part.leading_dots;
            continue;
        }
        if (c == '.') {
            if (part.dot) raise_error(err::bad_file_name);
            part.dot = true;
            continue;
        }
        if (dos_names::is_forbidden_name_byte(static_cast<unsigned char>(c)))
            raise_error(err::bad_file_name);
        if (c == '*' || c == '?') part.wildcard = true;

        if (!part.dot) {
            if (part.name_length < 8) {
                ++part.name_length;
                continue;
            }
            // The ninth character of a name starts its extension.
            full.insert(full.size() - 1, 1, '.');
            check_length(full);
            part.dot = true;
        }
        if (part.extension_length < 3)
            ++part.extension_length;
        else
            full.pop_back();
    }
    if (part.leading_dots > 0) {
        drop_dot_component(full, part);
        part = Component{.start = full.size()};
    }
    return ResolvedName{full, part.wildcard, part.start};
}

} // namespace foliator
