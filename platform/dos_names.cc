/*
 * Gives the entries of host directories DOS names and translates paths between the two forms. find
 * and current_directory walk a path from the root one component at a time, and at each level they
 * reread the directory through named_entries, which hands its names to name_directory;
 * list_directory takes the same route, so a listed name can be looked up again. Nothing is kept
 * between calls: an alias depends on the other names in its directory at that moment, so a file
 * added or removed there can change it.
 */
#include "platform/dos_names.h"

#include "platform/name_encoding.h"
#include "runtime/file_names.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foliator::dos_names {
namespace {

using name_encoding::no_cp437;

struct NamePair {
    std::string host;
    std::string dos;
};

bool is_separator(char c) { return c == '\\' || c == '/'; }

char upper(int c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); }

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
        name += upper(c);
    }
    // A dot needs at least one character before it and an extension after it, so ".profile" fails
    // here, as does "notes.text" with its four-letter extension; both go on to get an alias.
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
        out += unfit(c) ? '_' : upper(c);
    }
    return out;
}

struct AliasParts {
    std::string basis; // upper-cased, spaces and dots left out
    std::string extension;
};

// The basis takes in the whole name, extension included, while the extension starts after the last
// dot: "notes.text" gives NOTESTEXT and TEX, ".profile" gives PROFILE and PRO.
AliasParts alias_parts(const std::vector<int>& characters) {
    AliasParts parts{alias_characters(characters, 0), {}};
    const auto last_dot = std::find(characters.rbegin(), characters.rend(), '.');
    if (last_dot != characters.rend())
        parts.extension = alias_characters(characters, characters.rend() - last_dot).substr(0, 3);
    return parts;
}

std::string alias(const AliasParts& parts, int n) {
    const std::string number = "~" + std::to_string(n);
    // The number takes its room from the basis so that the name stays within 8 characters: ~1
    // leaves six of NOTESTEXT, as NOTEST~1, and ~10 leaves five, as NOTES~10.
    std::string name = parts.basis.substr(0, 8 - number.size()) + number;
    if (!parts.extension.empty()) name += "." + parts.extension;
    return name;
}

// DOS names for the names of one host directory, in the byte order of the
// DOS names.
std::vector<NamePair> name_directory(std::vector<std::string> host_names) {
    // readdir promises no order; sorting first makes the numbering depend on the set of names
    // alone.
    std::sort(host_names.begin(), host_names.end());
    std::vector<NamePair> pairs;
    std::vector<std::optional<std::string>> short_names;
    std::map<std::string, int> sharing;
    for (const auto& host : host_names) {
        short_names.push_back(as_short_name(name_encoding::cp437_characters(host)));
        if (short_names.back()) ++sharing[*short_names.back()];
    }

    std::set<std::string> taken;
    std::vector<std::size_t> to_alias;
    for (std::size_t i = 0; i < host_names.size(); ++i) {
        // A short name that two entries share goes to neither: "May.txt" and "may.txt" both count
        // under MAY.TXT, so they become MAYTXT~1.TXT and MAYTXT~2.TXT. This pass must finish
        // before aliases are made, so that taken already holds the real short names they have to
        // avoid.
        if (short_names[i] && sharing[*short_names[i]] == 1) {
            pairs.push_back({host_names[i], *short_names[i]});
            taken.insert(*short_names[i]);
        } else {
            to_alias.push_back(i);
        }
    }
    // Host names are in byte order, so each basis numbers its names in it.
    std::map<std::string, int> next_number;
    for (std::size_t i : to_alias) {
        const AliasParts parts = alias_parts(name_encoding::cp437_characters(host_names[i]));
        // The key is the six characters that a one-digit number leaves, without the extension, so
        // "quarterly a.txt" and "quarterly b.doc" get QUARTE~1.TXT and QUARTE~2.DOC. The search of
        // taken is still needed: a number may hit a real short name, and from ~10 on, two keys
        // that differ only in the sixth character can make the same alias.
        int& n = next_number.try_emplace(parts.basis.substr(0, 6), 1).first->second;
        while (taken.contains(alias(parts, n))) ++n;
        pairs.push_back({host_names[i], alias(parts, n)});
        taken.insert(pairs.back().dos);
        ++n;
    }
    std::sort(pairs.begin(), pairs.end(),
              [](const NamePair& a, const NamePair& b) { return a.dos < b.dos; });
    return pairs;
}

std::optional<std::vector<std::string>> host_names_in(const std::string& directory) {
    DIR* dir = opendir(directory.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    return names;
}

std::vector<NamePair> named_entries(const std::string& directory) {
    auto names = host_names_in(directory);
    // A directory that cannot be opened counts as one without entries.
    if (!names) return {};
    return name_directory(std::move(*names));
}

std::string join(const std::string& directory, const std::string& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

bool is_directory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists(const std::string& path) {
    struct stat info {};
    // lstat looks at a link itself, so a dangling link counts as existing and find does not offer
    // its name for a new file.
    return lstat(path.c_str(), &info) == 0;
}

// Compares bytes exactly, case included. The result points into pairs and is valid only as long as
// that vector is.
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

std::optional<std::string> current_directory(char drive) {
    if (drive != host_drive) return std::nullopt;
    std::string host_path(4096, '\0');
    while (!getcwd(host_path.data(), host_path.size())) {
        if (errno != ERANGE) return std::nullopt;
        host_path.resize(host_path.size() * 2);
    }
    host_path.resize(host_path.find('\0'));

    std::string dos_path;
    std::string parent = "/";
    for (const auto& component : components_of(host_path)) {
        std::string dos;
        for (const auto& pair : named_entries(parent))
            if (pair.host == component) dos = pair.dos;
        // An unreadable parent still gets a name of the same form.
        if (dos.empty()) dos = name_directory({component}).front().dos;
        if (!dos_path.empty()) dos_path += '\\';
        dos_path += dos;
        parent = join(parent, component);
    }
    return dos_path;
}

std::vector<Entry> list_directory(const std::string& host_directory) {
    std::vector<Entry> entries;
    for (auto& pair : named_entries(host_directory)) {
        Entry entry{pair.dos, pair.host};
        struct stat info {};
        // stat follows links; when it fails, as for a dangling link, the entry is listed as system
        // unless its name starts with a dot.
        const bool known = stat(join(host_directory, pair.host).c_str(), &info) == 0;
        if (pair.host.front() == '.')
            entry.type = Entry::Type::hidden;
        else if (known && S_ISDIR(info.st_mode))
            entry.type = Entry::Type::directory;
        else if (known && S_ISREG(info.st_mode))
            entry.type = Entry::Type::file;
        else
            entry.type = Entry::Type::system;
        // Set from the mode, whatever the type above: a hidden regular file without a write bit
        // for owner, group or others is read-only too.
        entry.read_only = known && S_ISREG(info.st_mode) && (info.st_mode & 0222) == 0;
        entries.push_back(std::move(entry));
    }
    return entries;
}

Lookup find(std::string_view full_name) {
    if (full_name.size() < 2 || full_name[0] != host_drive || full_name[1] != ':')
        return {Lookup::Status::directory_missing, {}};
    auto components = components_of(full_name.substr(2));
    for (auto& component : components) component = without_empty_extension(component);
    // A name that ends in a separator names a directory.
    const bool names_directory = full_name.size() == 2 || is_separator(full_name.back());

    std::string path = "/";
    for (std::size_t i = 0; i < components.size(); ++i) {
        // With a separator at the end no component counts as last, so a missing one gives
        // directory_missing and a plain file is refused.
        const bool last = i + 1 == components.size() && !names_directory;
        const auto pairs = named_entries(path);
        if (const NamePair* pair = with_dos_name(pairs, components[i])) {
            path = join(path, pair->host);
            if (!last && !is_directory(path)) return {Lookup::Status::directory_missing, {}};
            continue;
        }
        if (!last) return {Lookup::Status::directory_missing, {}};
        // A host entry that has a name of its own but is under the name a new
        // file would get: take it rather than create over it.
        const std::string created = join(path, new_host_name(components[i]));
        // With "May.txt" and "may.txt" side by side, neither has the DOS name MAY.TXT, yet looking
        // that up finds may.txt here.
        if (exists(created)) return {Lookup::Status::found, created};
        return {Lookup::Status::last_missing, created};
    }
    // Reached without any components too: "C:\" and "C:" both give "/".
    return {Lookup::Status::found, path};
}

std::string new_host_name(std::string_view dos_component) {
    std::string lower;
    for (char c : dos_component)
        lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return name_encoding::utf8_from_cp437(lower);
}

} // namespace foliator::dos_names
