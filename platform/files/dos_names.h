#pragma once

#include "platform/host_failure.h"

#include <map>
#include <optional>
#include <set>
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

struct NamePair {
    std::string host; // the name in the host directory (UTF-8)
    std::string dos;  // the DOS name given to it
};

struct Entry {
    enum class Type { file, directory, hidden, system };
    std::string dos_name;  // e.g. MAY.TXT or QUARTE~1.TXT
    std::string host_name; // the name in the host directory (UTF-8)
    Type type = Type::file;
    bool read_only = false;
};

inline constexpr char host_drive = 'C';

// Both separators stand between the components of a full name.
inline bool is_separator(char c) { return c == '\\' || c == '/'; }
// The bytes that no file name may hold, wildcards and separators aside.
bool is_forbidden_name_byte(unsigned char byte);
// Whether a host path names a directory (following links).
bool is_directory(const std::string& host_path);

// The DOS names that the program has given out, per host directory, for the
// whole run: a name once shown or resolved keeps meaning the same entry even
// when the directory changes meanwhile, and a host name new to the program
// never gets a name that another entry had. One lives in the host layer that
// the program owns; a fresh one names every directory as at the start of a
// run.
class AliasMemory {
public:
    struct Directory {
        std::map<std::string, std::string> dos_of_host; // every entry once named
        std::set<std::string> given;                    // every DOS name given out
    };
    Directory& of(const std::string& host_directory) { return directories_[host_directory]; }

    // A directory as one look found it: its entries' host and DOS names in
    // the byte order of the DOS names, or why it could not be listed.
    struct Listing {
        std::vector<NamePair> entries;
        HostFailure failure = HostFailure::none; // none: listed
    };
    // While a hold lasts, each host directory is read once and that look is
    // kept. One file call resolves its name, finds long names on the way and
    // then the entry, each step walking the same directories from the root:
    // held, they are read once in the call and every step sees the same
    // look. The looks go with the last hold, so that the next call sees the
    // directories as they are then.
    class Hold {
    public:
        explicit Hold(AliasMemory& memory) : memory_(memory) { ++memory_.holds_; }
        ~Hold() {
            if (--memory_.holds_ == 0) memory_.looks_.clear();
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        AliasMemory& memory_;
    };
    // The look at a host directory taken during the holds, if any.
    const Listing* held_look(const std::string& host_directory) const;
    // Keeps a look, taken under a hold, until the last hold goes.
    const Listing& keep_look(const std::string& host_directory, Listing look);

private:
    std::map<std::string, Directory> directories_;
    int holds_ = 0;
    std::map<std::string, Listing> looks_;
};

char current_drive();
// The current directory of a drive in DOS form, without drive and without a
// leading backslash ("" for the root, "LETTERS\OLD"); empty for a drive that
// does not exist.
std::optional<std::string> current_directory(char drive, AliasMemory& memory);
std::optional<std::string> current_directory(char drive);

// The entries of a host directory (without . and ..) in the byte order of
// their DOS names; nothing when it cannot be listed, and then `failure` says
// why. The same directory always gives the same names.
std::vector<Entry> list_directory(const std::string& host_directory, AliasMemory& memory,
                                  HostFailure* failure = nullptr);
std::vector<Entry> list_directory(const std::string& host_directory);

// Where a full name ("C:\LETTERS\MAY.TXT", either separator) is on the host.
// A last component that no DOS name holds is the entry whose host name it is
// in some letter case; when case twins share that name it is `ambiguous`.
// A directory that cannot be listed is searched by host name instead.
struct Lookup {
    enum class Status { found, last_missing, directory_missing, ambiguous, failed };
    Status status = Status::found;
    std::string host_path;                   // when the last is missing: the path to create
    HostFailure failure = HostFailure::none; // when failed: why a directory could not be read
};
Lookup find(std::string_view full_name, AliasMemory& memory);
Lookup find(std::string_view full_name);

// What a component typed as it stands (code page 437 bytes, such as
// "Read Me First") names in a host directory: the entry whose host name it is
// in some letter case, or case twins that share it. A component that is already
// a DOS name there, or names no entry this way, is `none`, and the 8.3 rules
// then decide. A directory that cannot be listed is searched for the name
// exactly as typed.
struct TypedMatch {
    enum class Status { none, one, twins };
    Status status = Status::none;
    std::string dos_name; // when one: the entry's DOS name
};
TypedMatch match_typed(const std::string& host_directory, std::string_view typed,
                       AliasMemory& memory);
// As match_typed, for a component given as host text (UTF-8) that holds a
// character code page 437 lacks, and so is no DOS name.
TypedMatch match_host_name(const std::string& host_directory, const std::string& host_name,
                           AliasMemory& memory);

// The host name under which a new file of this DOS name is created.
std::string new_host_name(std::string_view dos_component);

} // namespace dos_names
} // namespace foliator
