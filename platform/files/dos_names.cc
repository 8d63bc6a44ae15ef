#include "platform/files/dos_names.h"

#include "platform/text/ascii.h"
#include "platform/text/cp437.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foliator::dos_names {
namespace {

// Characters that a DOS name cannot hold, spaces and dots aside.
bool unfit(int c) {
    return c == no_cp437 || c == '*' || c == '?' || c == '\\' || c == '/' ||
           is_forbidden_name_byte(static_cast<unsigned char>(c));
}

// The host name upper-cased when it is a valid 8.3 name.
std::optional<std::string> as_short_name(const std::vector<int>& characters) {
    std::string name;
    int base = 0, extension = 0;
    bool dot = false;
    for (int c : characters) {
        if (c == '.') {
            if (dot) return std::nullopt;
            dot = true;
        } else if (c == ' ' || unfit(c)) {
            return std::nullopt;
        } else {
            ++(dot ? extension : base);
        }
        name += ascii_upper(static_cast<char>(c));
    }
    if (base < 1 || base > 8 || extension > 3 || (dot && extension == 0)) return std::nullopt;
    return name;
}

// Characters for an alias: upper case, spaces and dots left out, "_" for
// what a DOS name cannot hold.
std::string alias_characters(const std::vector<int>& characters, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < characters.size(); ++i) {
        const int c = characters[i];
        if (c == ' ' || c == '.') continue;
        out += unfit(c) ? '_' : ascii_upper(static_cast<char>(c));
    }
    return out;
}

struct AliasParts {
    std::string basis; // upper-cased, spaces and dots left out
    std::string extension;
};

AliasParts alias_parts(const std::vector<int>& characters) {
    AliasParts parts{alias_characters(characters, 0), {}};
    const auto last_dot = std::find(characters.rbegin(), characters.rend(), '.');
    if (last_dot != characters.rend())
        parts.extension = alias_characters(characters, characters.rend() - last_dot).substr(0, 3);
    return parts;
}

std::string alias(const AliasParts& parts, int n) {
    const std::string number = "~" + std::to_string(n);
    std::string name = parts.basis.substr(0, 8 - number.size()) + number;
    if (!parts.extension.empty()) name += "." + parts.extension;
    return name;
}

// DOS names for the names of one host directory, in the byte order of the
// DOS names. Names that `memory` holds stay as they were given; the others
// are named as at the start of a run, around every name given out before.
std::vector<NamePair> name_directory(std::vector<std::string> host_names,
                                     AliasMemory::Directory& memory) {
    std::sort(host_names.begin(), host_names.end());
    std::vector<NamePair> pairs;
    auto in_dos_order = [](const NamePair& a, const NamePair& b) { return a.dos < b.dos; };
    // A directory whose every name was given out before keeps those names,
    // and nothing is left to work out: the way to each of the three files of
    // a split passes the same directories again and again, some of them with
    // hundreds of names.
    pairs.reserve(host_names.size());
    for (const auto& host : host_names) {
        const auto known = memory.dos_of_host.find(host);
        if (known == memory.dos_of_host.end()) break;
        pairs.push_back({host, known->second});
    }
    if (pairs.size() == host_names.size()) {
        std::sort(pairs.begin(), pairs.end(), in_dos_order);
        return pairs;
    }
    pairs.clear();
    std::vector<std::optional<std::string>> short_names;
    std::map<std::string, int> sharing;
    for (const auto& host : host_names) {
        short_names.push_back(as_short_name(cp437_characters(host)));
        if (short_names.back()) ++sharing[*short_names.back()];
    }

    std::set<std::string> taken = memory.given;
    std::vector<std::size_t> to_name;
    for (std::size_t i = 0; i < host_names.size(); ++i) {
        const auto known = memory.dos_of_host.find(host_names[i]);
        if (known != memory.dos_of_host.end())
            pairs.push_back({host_names[i], known->second});
        else
            to_name.push_back(i);
    }
    std::vector<std::size_t> to_alias;
    for (std::size_t i : to_name) {
        const auto& own = short_names[i];
        if (own && sharing[*own] == 1 && !taken.contains(*own)) {
            pairs.push_back({host_names[i], *own});
            taken.insert(*own);
        } else {
            to_alias.push_back(i);
        }
    }
    // Host names are in byte order, so each basis numbers its names in it.
    std::map<std::string, int> next_number;
    for (std::size_t i : to_alias) {
        const AliasParts parts = alias_parts(cp437_characters(host_names[i]));
        int& n = next_number.try_emplace(parts.basis.substr(0, 6), 1).first->second;
        while (taken.contains(alias(parts, n))) ++n;
        pairs.push_back({host_names[i], alias(parts, n)});
        taken.insert(pairs.back().dos);
        ++n;
    }
    for (const auto& pair : pairs) {
        if (memory.dos_of_host.try_emplace(pair.host, pair.dos).second)
            memory.given.insert(pair.dos);
    }
    std::sort(pairs.begin(), pairs.end(), in_dos_order);
    return pairs;
}

// The names in a host directory, or why it cannot be listed.
std::optional<std::vector<std::string>> host_names_in(const std::string& directory,
                                                      HostFailure& failure) {
    DIR* dir = opendir(directory.c_str());
    if (!dir) {
        failure = host_failure_from_errno(errno);
        return std::nullopt;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
        errno = 0;
    }
    const int error = errno;
    closedir(dir);
    if (error != 0) {
        failure = host_failure_from_errno(error);
        return std::nullopt;
    }
    return names;
}

// A host directory named in DOS form, read once while the memory holds its
// looks.
const AliasMemory::Listing& look_at(const std::string& directory, AliasMemory& memory) {
    if (const AliasMemory::Listing* held = memory.held_look(directory)) return *held;
    AliasMemory::Listing look;
    if (auto names = host_names_in(directory, look.failure))
        look.entries = name_directory(std::move(*names), memory.of(directory));
    return memory.keep_look(directory, std::move(look));
}

std::string join(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

bool exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

const NamePair* with_dos_name(const std::vector<NamePair>& pairs, std::string_view dos) {
    for (const auto& pair : pairs)
        if (pair.dos == dos) return &pair;
    return nullptr;
}

// A dot with no extension after it adds nothing to a name: MAY. is MAY.
std::string without_empty_extension(std::string part) {
    if (part.ends_with('.') && part.find_first_not_of('.') != std::string::npos) part.pop_back();
    return part;
}

std::vector<std::string> components_of(std::string_view path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (is_separator(c)) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

} // namespace

char current_drive() { return host_drive; }

std::optional<std::string> current_directory(char drive, AliasMemory& memory) {
    if (drive != host_drive) return std::nullopt;
    std::string host_path(4096, '\0');
    while (!getcwd(host_path.data(), host_path.size())) {
        if (errno != ERANGE) return std::nullopt;
        host_path.resize(host_path.size() * 2);
    }
    host_path.resize(host_path.find('\0'));

    const AliasMemory::Hold one_look(memory);
    std::string dos_path;
    std::string parent = "/";
    for (const auto& component : components_of(host_path)) {
        const AliasMemory::Listing& look = look_at(parent, memory);
        // A parent that cannot be listed still names the way through it, and
        // remembers that name so that the way is found again.
        const std::vector<NamePair> unlisted = look.failure == HostFailure::none
                                                   ? std::vector<NamePair>{}
                                                   : name_directory({component}, memory.of(parent));
        std::string dos;
        for (const auto& pair : look.failure == HostFailure::none ? look.entries : unlisted)
            if (pair.host == component) dos = pair.dos;
        if (!dos_path.empty()) dos_path += '\\';
        dos_path += dos;
        parent = join(parent, component);
    }
    return dos_path;
}

std::optional<std::string> current_directory(char drive) {
    AliasMemory fresh;
    return current_directory(drive, fresh);
}

std::vector<Entry> list_directory(const std::string& host_directory, AliasMemory& memory,
                                  HostFailure* failure) {
    const AliasMemory::Hold one_look(memory);
    const AliasMemory::Listing& look = look_at(host_directory, memory);
    if (failure) *failure = look.failure;
    std::vector<Entry> entries;
    for (const auto& pair : look.entries) {
        Entry entry{pair.dos, pair.host};
        struct stat info {};
        const bool known = stat(join(host_directory, pair.host).c_str(), &info) == 0;
        if (pair.host.front() == '.')
            entry.type = Entry::Type::hidden;
        else if (known && S_ISDIR(info.st_mode))
            entry.type = Entry::Type::directory;
        else if (known && S_ISREG(info.st_mode))
            entry.type = Entry::Type::file;
        else
            entry.type = Entry::Type::system;
        entry.read_only = known && S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<Entry> list_directory(const std::string& host_directory) {
    AliasMemory fresh;
    return list_directory(host_directory, fresh);
}

namespace {

std::string ascii_lower(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The host name that a component has in a directory that cannot be listed:
// one that the program named there before, else the name in lower case or
// in upper case, whichever exists.
std::optional<std::string> unlisted_host_name(const std::string& directory,
                                              const std::string& component, AliasMemory& memory) {
    for (const auto& [host, dos] : memory.of(directory).dos_of_host)
        if (dos == component && exists(join(directory, host))) return host;
    for (const std::string& host : {new_host_name(component), utf8_from_cp437(component)})
        if (exists(join(directory, host))) return host;
    return std::nullopt;
}

// The entry that a name no DOS name holds stands for, by its host name in
// some letter case: none, one, or case twins that make it ambiguous.
Lookup by_host_name(const std::string& directory, const std::vector<NamePair>& entries,
                    const std::string& component) {
    const std::string wanted = new_host_name(component);
    std::vector<const std::string*> matches;
    for (const auto& entry : entries)
        if (ascii_lower(entry.host) == wanted) matches.push_back(&entry.host);
    if (matches.empty()) return {Lookup::Status::last_missing, join(directory, wanted)};
    if (matches.size() > 1) return {Lookup::Status::ambiguous, {}};
    return {Lookup::Status::found, join(directory, *matches.front())};
}

} // namespace

Lookup find(std::string_view full_name, AliasMemory& memory) {
    if (full_name.size() < 2 || full_name[0] != host_drive || full_name[1] != ':')
        return {Lookup::Status::directory_missing, {}};
    auto components = components_of(full_name.substr(2));
    for (auto& component : components) component = without_empty_extension(component);
    // A name that ends in a separator names a directory.
    const bool names_directory = full_name.size() == 2 || is_separator(full_name.back());

    const AliasMemory::Hold one_look(memory);
    std::string path = "/";
    for (std::size_t i = 0; i < components.size(); ++i) {
        const bool last = i + 1 == components.size() && !names_directory;
        const AliasMemory::Listing& look = look_at(path, memory);
        if (const HostFailure failure = look.failure; failure != HostFailure::none) {
            if (failure == HostFailure::too_many_open) return {Lookup::Status::failed, {}, failure};
            const auto host = unlisted_host_name(path, components[i], memory);
            if (!host) {
                if (!last) return {Lookup::Status::directory_missing, {}};
                return {Lookup::Status::last_missing, join(path, new_host_name(components[i]))};
            }
            path = join(path, *host);
            if (!last && !is_directory(path)) return {Lookup::Status::directory_missing, {}};
            continue;
        }
        if (const NamePair* pair = with_dos_name(look.entries, components[i])) {
            path = join(path, pair->host);
            if (!last && !is_directory(path)) return {Lookup::Status::directory_missing, {}};
            continue;
        }
        if (!last) return {Lookup::Status::directory_missing, {}};
        return by_host_name(path, look.entries, components[i]);
    }
    return {Lookup::Status::found, path};
}

Lookup find(std::string_view full_name) {
    AliasMemory fresh;
    return find(full_name, fresh);
}

namespace {

// The entry whose host name `as_host` is in some letter case; `typed`, where
// given, first as a DOS name, which keeps meaning the entry it was given to.
TypedMatch match_host(const std::string& host_directory, const std::string& as_host,
                      std::optional<std::string_view> typed, AliasMemory& memory) {
    const AliasMemory::Hold one_look(memory);
    const AliasMemory::Listing& look = look_at(host_directory, memory);
    if (look.failure != HostFailure::none) {
        if (!exists(join(host_directory, as_host))) return {};
        // Named now, so that the way is found again by that name.
        const auto pairs = name_directory({as_host}, memory.of(host_directory));
        return {TypedMatch::Status::one, pairs.front().dos};
    }
    const std::vector<NamePair>& pairs = look.entries;
    // A DOS name keeps meaning the entry it was given to, even where a newer
    // entry has that name as its host name.
    if (typed && with_dos_name(pairs, without_empty_extension(ascii_upper(*typed)))) return {};
    const std::string wanted = ascii_lower(as_host);
    const NamePair* match = nullptr;
    for (const auto& pair : pairs) {
        if (ascii_lower(pair.host) != wanted) continue;
        if (match) return {TypedMatch::Status::twins, {}};
        match = &pair;
    }
    if (!match) return {};
    return {TypedMatch::Status::one, match->dos};
}

} // namespace

TypedMatch match_typed(const std::string& host_directory, std::string_view typed,
                       AliasMemory& memory) {
    return match_host(host_directory, utf8_from_cp437(typed), typed, memory);
}

TypedMatch match_host_name(const std::string& host_directory, const std::string& host_name,
                           AliasMemory& memory) {
    return match_host(host_directory, host_name, std::nullopt, memory);
}

std::string new_host_name(std::string_view dos_component) {
    std::string lower;
    for (char c : dos_component)
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return utf8_from_cp437(lower);
}

bool is_forbidden_name_byte(unsigned char byte) {
    if (byte < 32) return true;
    switch (byte) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
        return true;
    default:
        return false;
    }
}

const AliasMemory::Listing* AliasMemory::held_look(const std::string& host_directory) const {
    const auto held = looks_.find(host_directory);
    return held == looks_.end() ? nullptr : &held->second;
}

const AliasMemory::Listing& AliasMemory::keep_look(const std::string& host_directory,
                                                   Listing look) {
    return looks_.insert_or_assign(host_directory, std::move(look)).first->second;
}

bool is_directory(const std::string& host_path) {
    struct stat info {};
    return stat(host_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace foliator::dos_names
