/*
 * Checks two things on fuzzed bytes: that resolving a typed name gives a well-formed full name or
 * one of two accepted errors, and that listing a directory of odd host names gives DOS names which
 * lead back to the same entries. Both checks share the component rules for upper-case 8.3 names,
 * and each stops at the first broken rule and returns its description. The directory check creates
 * its files before it lists them, since the current directory, the typed names and the lookups all
 * refer to that fresh working directory.
 */
#include "platform/files/dos_names.h"
#include "runtime/file_names.h"
#include "runtime/run_time_error.h"
#include "support/fuzz_checks.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string_view>
#include <vector>

namespace foliator::testing {
namespace {

constexpr std::size_t longest_full_name = 129;

bool is_separator(char c) { return c == '\\' || c == '/'; }
char fold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string as_text(FuzzInput data) {
    return std::string(reinterpret_cast<const char*>(data.data()), data.size());
}

// What every component of a full name, and every DOS name, must look like: a
// name of at most 8 and an extension of at most 3 characters, in upper case,
// with no byte that names may not hold. `allow_empty` for the empty
// components that doubled separators leave.
std::string judge_component(std::string_view part, bool allow_empty) {
    if (part.empty()) return allow_empty ? "" : "empty name";
    if (part == "." || part == "..") return "dot component left in";
    // Splitting at the first dot leaves a second one in the extension, where a later check finds
    // it: "A.B.C" gives "A" and "B.C", which is within 3 characters but holds a dot.
    const auto dot = part.find('.');
    const std::string_view base = part.substr(0, dot);
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view{} : part.substr(dot + 1);
    if (base.empty() || base.size() > 8) return "name part of " + std::to_string(base.size());
    if (extension.size() > 3) return "extension of " + std::to_string(extension.size());
    if (dot != std::string_view::npos && extension.empty() && !allow_empty)
        return "dot without extension";
    if (extension.find('.') != std::string_view::npos) return "second dot";
    // Read as unsigned, so that bytes from 0x80 up reach the lookup as 128 to 255 and not as
    // negative values.
    for (unsigned char c : part) {
        if (c >= 'a' && c <= 'z') return "lower-case letter";
        if (c != '.' &&
            (dos_names::is_forbidden_name_byte(c) || is_separator(static_cast<char>(c))))
            return "forbidden byte";
    }
    return "";
}

std::string judge_full_name(std::string_view name, const ResolvedName& resolved) {
    const std::string& full = resolved.full_name;
    if (full.size() > longest_full_name) return "longer than 129";
    // A name typed without a drive must land on C: "b:x" needs "B:" in front, "x" needs "C:".
    const char drive = name.size() >= 2 && name[1] == ':' ? fold(name[0]) : 'C';
    if (full.size() < 3 || full[0] != drive || full[1] != ':' || !is_separator(full[2]))
        return "does not begin with its drive and a separator";

    // The index points just past the last separator and may equal the length when nothing follows:
    // for "C:\" both are 3. The bounds are tested first so that the read before the index stays
    // inside the string.
    const std::size_t last = resolved.last_component;
    if (last < 3 || last > full.size() || !is_separator(full[last - 1]) ||
        full.find_first_of("\\/", last) != std::string::npos)
        return "last component misplaced";
    // A wildcard typed among the characters that the extension drops still
    // marks the component.
    const bool shown = full.find_first_of("*?", last) != std::string::npos;
    const auto typed_last = name.find_last_of("\\/");
    const bool typed = name.find_first_of("*?", typed_last == name.npos ? 0 : typed_last + 1) !=
                       std::string_view::npos;
    // A wildcard left in the result must be marked, and a mark needs a typed wildcard. One that
    // was typed but is neither shown nor marked passes.
    if (shown && !resolved.wildcard) return "wildcard not marked";
    if (resolved.wildcard && !typed) return "wildcard marked but not typed";

    std::size_t start = 3;
    // With <= a trailing separator still yields its empty last component. "C:\A\B" gives "A" at 3
    // and "B" at 5; then start is 7, past the length of 6.
    while (start <= full.size()) {
        std::size_t end = full.find_first_of("\\/", start);
        if (end == std::string::npos) end = full.size();
        // "abc." stays as typed, so a dot without extension is allowed here.
        std::string fault =
            judge_component(std::string_view(full).substr(start, end - start), true);
        if (!fault.empty()) return "component: " + fault;
        start = end + 1;
    }
    return "";
}

} // namespace

std::string check_resolve_file_name(FuzzInput data) {
    const std::string name = as_text(data);
    ResolvedName resolved;
    try {
        resolved = resolve_file_name(name);
    } catch (const RunTimeError& e) {
        // Refusing a name is a valid answer, but with these two codes alone; another run-time
        // error counts as a failure.
        if (e.code == err::bad_file_name || e.code == err::device_unavailable) return "";
        return "raised " + std::to_string(e.code);
    }
    const std::string fault = judge_full_name(name, resolved);
    if (!fault.empty()) return fault + ": " + escaped(resolved.full_name);

    // A full name is its own full name.
    try {
        const ResolvedName again = resolve_file_name(resolved.full_name);
        if (again.full_name != resolved.full_name ||
            again.last_component != resolved.last_component)
            return "resolved again differs: " + escaped(again.full_name);
    } catch (const RunTimeError& e) {
        return "resolving " + escaped(resolved.full_name) + " again raised " +
               std::to_string(e.code);
    }
    return "";
}

namespace {

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = fold(c);
    return out;
}

// A plain ASCII host name that is itself a valid upper-case-able 8.3 name.
bool is_short_name(std::string_view host) {
    if (!is_ascii(host) || host.find(' ') != std::string_view::npos ||
        host.find_first_of("*?") != std::string_view::npos)
        return false;
    // The name must not be empty, as its last character is read before the component rules run.
    if (host.back() == '.') return false;
    return judge_component(upper(host), false).empty();
}

// Host names from the input: split at the bytes that no host name holds.
std::set<std::string> host_names(FuzzInput data) {
    // The set drops repeats, including long names that become equal once cut to 255 bytes.
    std::set<std::string> names;
    std::string name;
    auto add = [&] {
        if (!name.empty() && name != "." && name != ".." && names.size() < 64)
            names.insert(name.substr(0, 255));
        name.clear();
    };
    for (std::uint8_t byte : data) {
        if (byte == '/' || byte == 0)
            add();
        else
            name += static_cast<char>(byte);
    }
    // The last name has no separator after it: "a/b" adds "a" in the loop and "b" here.
    add();
    return names;
}

} // namespace

std::string check_dos_names(FuzzInput data) {
    const std::set<std::string> names = host_names(data);
    TempDir dir(true);
    std::set<std::string> created;
    for (const auto& name : names) {
        // Names of odd length become directories, each with a file inside.
        std::error_code ec;
        // If the directory can't be made, the name is tried as a plain file instead. "abc" becomes
        // a directory, "ab" a file.
        if (name.size() % 2 == 1 && std::filesystem::create_directory(dir / name, ec))
            std::ofstream(dir / name / "inner").put('x');
        else
            std::ofstream(dir / name).put('x');
        // The host may refuse a name, so the listing is later compared with what really exists.
        if (std::filesystem::exists(dir / name, ec)) created.insert(name);
    }

    const std::string host_directory = dir.path().string();
    const auto first = dos_names::list_directory(host_directory);
    const auto second = dos_names::list_directory(host_directory);
    const auto current = dos_names::current_directory('C');
    if (!current) return "no current directory";
    const std::string here = "C:\\" + *current + "\\";

    std::set<std::string> listed_hosts, dos;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const auto& entry = first[i];
        const std::string which = escaped(entry.host_name) + " as " + escaped(entry.dos_name);
        // The order is strict, so two equal neighbours fail here as well.
        if (i > 0 && !(first[i - 1].dos_name < entry.dos_name)) return "not in order: " + which;
        if (i >= second.size() || second[i].dos_name != entry.dos_name ||
            second[i].host_name != entry.host_name)
            return "second listing differs at " + which;
        listed_hosts.insert(entry.host_name);
        if (!dos.insert(entry.dos_name).second) return "DOS name twice: " + which;

        std::string fault = judge_component(entry.dos_name, false);
        if (!fault.empty()) return fault + ": " + which;
        // The count includes the entry itself, so more than one means that another name differs in
        // case alone. "ab" and "AB" both want "AB", so neither is held to the rule that follows.
        const bool shared = std::count_if(created.begin(), created.end(), [&](const auto& n) {
                                return upper(n) == upper(entry.host_name);
                            }) > 1;
        if (is_short_name(entry.host_name) && !shared && entry.dos_name != upper(entry.host_name))
            return "a valid 8.3 name got an alias: " + which;
        // An ASCII name has two choices: "readme.txt" is listed as "README.TXT", and a name that
        // can't be kept that way needs a "~" in its alias.
        if (is_ascii(entry.host_name) && entry.dos_name != upper(entry.host_name) &&
            entry.dos_name.find('~') == std::string::npos)
            return "neither its own name nor an alias: " + which;

        // What the user types from the listing must find this very entry.
        try {
            const ResolvedName typed = resolve_file_name(entry.dos_name);
            if (typed.full_name != here + entry.dos_name)
                return "typed back as " + escaped(typed.full_name) + ": " + which;
        } catch (const RunTimeError& e) {
            return "typing it back raised " + std::to_string(e.code) + ": " + which;
        }
        // The way back must end at the exact host spelling, which tells apart names that differ in
        // case alone.
        const auto found = dos_names::find(here + entry.dos_name);
        const std::string host_path = host_directory + "/" + entry.host_name;
        if (found.status != dos_names::Lookup::Status::found || found.host_path != host_path)
            return "find gives " + escaped(found.host_path) + ": " + which;

        using Type = dos_names::Entry::Type;
        const bool is_directory = std::filesystem::is_directory(host_path);
        // The leading dot is tested before the directory: ".ab" has odd length and becomes a
        // directory, yet must be listed as hidden. The step inside below still applies to it.
        const Type type = entry.host_name.front() == '.' ? Type::hidden
                          : is_directory                 ? Type::directory
                                                         : Type::file;
        if (entry.type != type) return "wrong type: " + which;
        if (is_directory) {
            const auto inner = dos_names::find(here + entry.dos_name + "\\INNER");
            if (inner.status != dos_names::Lookup::Status::found ||
                inner.host_path != host_path + "/inner")
                return "no way into the directory: " + which;
        }
    }
    // The loop walks the first listing, so extra entries at the end of the second one show up
    // here.
    if (second.size() != first.size()) return "second listing has another length";
    if (listed_hosts != created) return "listing misses or adds host names";
    return "";
}

} // namespace foliator::testing
