/*
 * Splits a full pattern at its last separator, has dos_names resolve the directory part and list
 * it, and keeps the entries whose attribute bits and name both fit. Names and patterns are
 * compared as 11-character fields, position by position. One AliasMemory serves both the lookup
 * and the listing of a search. free_space stands apart from this and only asks the file system.
 */
#include "platform/files/dir_search.h"

#include "platform/files/dos_names.h"

#include <array>

#include <cerrno>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace foliator {
namespace {

// A name as the 11 characters of its name and extension fields, padded with
// spaces; in a pattern "*" fills the rest of its field with "?".
std::array<char, 11> fields_of(std::string_view name) {
    std::array<char, 11> fields;
    fields.fill(' ');
    std::string_view base = name, extension;
    // "." and ".." stay whole in the base field, since their dots do not begin an extension.
    if (name != "." && name != "..") {
        const std::size_t dot = name.find('.');
        if (dot != std::string_view::npos) {
            base = name.substr(0, dot);
            extension = name.substr(dot + 1);
        }
    }
    const auto fill = [&](std::string_view part, std::size_t from, std::size_t width) {
        for (std::size_t i = 0; i < width && i < part.size(); ++i) {
            if (part[i] == '*') {
                // What follows a star in its field is ignored, so "A*B" equals "A*".
                for (std::size_t j = i; j < width; ++j) fields[from + j] = '?';
                return;
            }
            fields[from + i] = part[i];
        }
    };
    fill(base, 0, 8);
    fill(extension, 8, 3);
    return fields;
}

std::uint8_t attributes_of(const dos_names::Entry& entry) {
    switch (entry.type) {
    case dos_names::Entry::Type::directory:
        return attribute::directory;
    case dos_names::Entry::Type::hidden:
        return attribute::hidden;
    case dos_names::Entry::Type::system:
        return attribute::system;
    case dos_names::Entry::Type::file:
        break;
    }
    return entry.read_only ? attribute::read_only : 0;
}

} // namespace

bool matches_pattern(std::string_view dos_name, std::string_view pattern) {
    const auto name = fields_of(dos_name);
    const auto wanted = fields_of(pattern);
    for (std::size_t i = 0; i < name.size(); ++i)
        if (wanted[i] != '?' && wanted[i] != name[i]) return false;
    return true;
}

DirectorySearch search_directory(std::string_view full_pattern, std::uint8_t attributes,
                                 dos_names::AliasMemory& memory) {
    // Without a separator, npos + 1 wraps to 0 and the whole text is the pattern. In
    // "C:\LETTERS\*.*" last is 11, so the directory part keeps its separator.
    const std::size_t last = full_pattern.find_last_of("\\/") + 1;
    const std::string_view pattern = full_pattern.substr(last);
    const dos_names::Lookup directory = dos_names::find(full_pattern.substr(0, last), memory);
    DirectorySearch search;
    search.failure = directory.failure;
    if (directory.status != dos_names::Lookup::Status::found ||
        !dos_names::is_directory(directory.host_path))
        return search;
    search.host_directory = directory.host_path;
    const auto listed = dos_names::list_directory(directory.host_path, memory, &search.failure);
    if (search.failure != HostFailure::none) return search;

    const auto wanted = [&](std::string_view name, std::uint8_t bits) {
        const std::uint8_t special = attribute::directory | attribute::hidden | attribute::system;
        // Rejects an entry with a special bit that was not asked for: a directory (0x10) under
        // attributes 0x02 leaves 0x10. read_only is not in special and so excludes nothing.
        return (bits & special & ~attributes) == 0 && matches_pattern(name, pattern);
    };
    if (directory.host_path != "/") {
        for (const char* name : {".", ".."})
            if (wanted(name, attribute::directory))
                search.entries.push_back({name, attribute::directory});
    }
    for (const auto& entry : listed) {
        const std::uint8_t bits = attributes_of(entry);
        if (wanted(entry.dos_name, bits)) search.entries.push_back({entry.dos_name, bits});
    }
    return search;
}

DirectorySearch search_directory(std::string_view full_pattern, std::uint8_t attributes) {
    dos_names::AliasMemory fresh;
    return search_directory(full_pattern, attributes, fresh);
}

std::uint64_t free_space(const std::string& host_directory) {
    struct statvfs info {};
    if (statvfs(host_directory.c_str(), &info) != 0) return 0;
    // Widened before the multiplication, so a narrower block count type does not overflow.
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

} // namespace foliator
