#pragma once

#include "platform/files/dos_names.h"
#include "platform/host_failure.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace foliator {

// Attribute bits of a directory entry, and of the entries a search asks for.
namespace attribute {
inline constexpr std::uint8_t read_only = 0x01;
inline constexpr std::uint8_t hidden = 0x02;
inline constexpr std::uint8_t system = 0x04;
inline constexpr std::uint8_t directory = 0x10;
} // namespace attribute

struct FoundEntry {
    std::string name; // the DOS name
    std::uint8_t attributes = 0;
};

struct DirectorySearch {
    std::string host_directory; // empty when the directory does not exist
    std::vector<FoundEntry> entries;
    HostFailure failure = HostFailure::none; // why the directory could not be read
};

// The entries of the directory that a full name ("C:\LETTERS\*.*") names whose
// DOS names match its last component. Plain and read-only files always come;
// directories, hidden and system entries only when their bit is asked for.
// "." and ".." come first in every directory but the root, then the entries
// in the byte order of their names. A directory that cannot be listed gives
// no entries at all, and `failure` says why.
DirectorySearch search_directory(std::string_view full_pattern, std::uint8_t attributes,
                                 dos_names::AliasMemory& memory);
DirectorySearch search_directory(std::string_view full_pattern, std::uint8_t attributes);

// Whether a DOS name matches a pattern: "?" matches any one character (or
// none at the end of the name or extension), "*" the rest of the name or the
// extension; "*.*" matches names without an extension too.
bool matches_pattern(std::string_view dos_name, std::string_view pattern);

// Bytes free to this program on the file system that holds the directory.
std::uint64_t free_space(const std::string& host_directory);

} // namespace foliator
