#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foliator {

// The host's files as the program sees them, in DOS form. Drive C: is the host
// root; its current directory is the process's working directory. Every other
// drive letter is a drive that does not exist. Each host entry has a DOS name:
// its own name upper-cased when that is a valid 8.3 name that no other entry
// of the directory shares, else a short alias BASIS~N.EXT. Names are bytes of
// code page 437.
namespace dos_names {

struct Entry {
    enum class Type { file, directory, hidden, system };
    std::string dos_name;  // e.g. MAY.TXT or QUARTE~1.TXT
    std::string host_name; // the name in the host directory (UTF-8)
    Type type = Type::file;
    bool read_only = false;
};

inline constexpr char host_drive = 'C';

char current_drive();
// The current directory of a drive in DOS form, without drive and without a
// leading backslash ("" for the root, "LETTERS\OLD"); empty for a drive that
// does not exist.
std::optional<std::string> current_directory(char drive);

// The entries of a host directory (without . and ..) in the byte order of
// their DOS names. The same directory always gives the same names.
std::vector<Entry> list_directory(const std::string& host_directory);

// Where a full name ("C:\LETTERS\MAY.TXT", either separator) is on the host.
struct Lookup {
    enum class Status { found, last_missing, directory_missing };
    Status status = Status::found;
    std::string host_path; // when the last is missing: the path to create
};
Lookup find(std::string_view full_name);

// The host name under which a new file of this DOS name is created.
std::string new_host_name(std::string_view dos_component);

} // namespace dos_names
} // namespace foliator
