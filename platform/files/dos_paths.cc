#include "platform/files/dos_paths.h"

#include "platform/text/ascii.h"
#include "platform/text/cp437.h"

#include <algorithm>
#include <vector>

#include <optional>

namespace foliator::dos_names {
namespace {

constexpr std::size_t longest_full_name = 129;
// "C:" comes first and a separator always follows it.
constexpr std::size_t root_separator = 2;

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
// the end of the full name; what stays ends with a separator. False for ".."
// right after the root.
bool drop_dot_component(std::string& full_name, const Component& part) {
    if (part.leading_dots == 1) {
        full_name.resize(part.start);
        return true;
    }
    const std::size_t before_separator = part.start - 1;
    if (before_separator == root_separator) return false;
    const std::size_t previous = full_name.find_last_of("\\/", before_separator - 1);
    full_name.resize(previous + 1);
    return true;
}

FullName failing(FullName::Status status) {
    FullName full;
    full.status = status;
    return full;
}

FullName bad_name() { return failing(FullName::Status::bad_name); }

// The full name of `typed`, or why it has none.
FullName make_full_name(std::string_view name, AliasMemory& memory) {
    std::string full;
    std::size_t next = 0;
    char drive = 0;
    if (name.size() >= 2 && name[1] == ':') {
        drive = ascii_upper(name[0]);
        next = 2;
    } else {
        drive = current_drive();
    }
    full += drive;
    full += ':';

    if (next == name.size() || !is_separator(name[next])) {
        const auto directory = current_directory(drive, memory);
        if (!directory) return failing(FullName::Status::no_drive);
        full += '\\';
        full += *directory;
        if (full.back() != '\\') full += '\\';
        if (full.size() > longest_full_name) return bad_name();
    }

    Component part{.start = full.size()};
    for (; next < name.size(); ++next) {
        const char c = ascii_upper(name[next]);
        full += c;
        if (full.size() > longest_full_name) return bad_name();

        if (is_separator(c)) {
            if (part.leading_dots > 0) {
                full.pop_back();
                if (!drop_dot_component(full, part)) return bad_name();
            }
            part = Component{.start = full.size()};
            continue;
        }
        if (part.leading_dots > 0 || (c == '.' && full.size() - 1 == part.start)) {
            if (c != '.' || part.leading_dots == 2) return bad_name();
            ++part.leading_dots;
            continue;
        }
        if (c == '.') {
            if (part.dot) return bad_name();
            part.dot = true;
            continue;
        }
        if (is_forbidden_name_byte(static_cast<unsigned char>(c))) return bad_name();
        if (c == '*' || c == '?') part.wildcard = true;

        if (!part.dot) {
            if (part.name_length < 8) {
                ++part.name_length;
                continue;
            }
            // The ninth character of a name starts its extension.
            full.insert(full.size() - 1, 1, '.');
            if (full.size() > longest_full_name) return bad_name();
            part.dot = true;
        }
        if (part.extension_length < 3)
            ++part.extension_length;
        else
            full.pop_back();
    }
    if (part.leading_dots > 0) {
        if (!drop_dot_component(full, part)) return bad_name();
        part = Component{.start = full.size()};
    }
    FullName made;
    made.full_name = std::move(full);
    made.wildcard = part.wildcard;
    made.last_component = part.start;
    return made;
}

TypedPath failing(TypedPath::Status status) {
    TypedPath path;
    path.status = status;
    return path;
}

bool is_dot_component(std::string_view component) { return component == "." || component == ".."; }

TypedPath::Status status_of(FullName::Status status) {
    return status == FullName::Status::no_drive ? TypedPath::Status::no_drive
                                                : TypedPath::Status::bad_name;
}

// The components of a name, after its drive.
std::vector<std::string> components_after_drive(std::string_view name) {
    std::vector<std::string> components;
    std::size_t next = name.size() >= 2 && name[1] == ':' ? 2 : 0;
    for (;;) {
        std::size_t end = next;
        while (end < name.size() && !is_separator(name[end])) ++end;
        components.emplace_back(name.substr(next, end - next));
        if (end == name.size()) return components;
        next = end + 1;
    }
}

// Whether UTF-8 text holds a character that code page 437 lacks.
bool holds_foreign_character(std::string_view text) {
    const std::vector<int> characters = cp437_characters(text);
    return std::find(characters.begin(), characters.end(), no_cp437) != characters.end();
}

struct LongNamesFound {
    TypedPath::Status status = TypedPath::Status::found;
    std::string name;
};
LongNamesFound not_found(TypedPath::Status status) {
    LongNamesFound out;
    out.status = status;
    return out;
}

// The name with each long host name typed in full (from `as_text` where it
// holds a character code page 437 lacks) made its entry's DOS name; the rest
// stays for the 8.3 rules, and a missing directory for the lookup to report.
LongNamesFound with_long_names_found(std::string_view name, std::string_view as_text,
                                     AliasMemory& memory) {
    std::vector<std::string> text_components;
    if (!as_text.empty()) text_components = components_after_drive(as_text);
    std::size_t index = 0;
    std::size_t next = name.size() >= 2 && name[1] == ':' ? 2 : 0; // past the drive
    std::string out(name.substr(0, next));
    while (next <= name.size()) {
        std::size_t end = next;
        while (end < name.size() && !is_separator(name[end])) ++end;
        std::string component(name.substr(next, end - next));
        // The same component as the user's text, where it holds a character
        // that no DOS name can.
        const std::string* text =
            index < text_components.size() && holds_foreign_character(text_components[index])
                ? &text_components[index]
                : nullptr;
        ++index;
        if (!component.empty() && !is_dot_component(component)) {
            const FullName directory = make_full_name(out, memory);
            if (directory.status != FullName::Status::made)
                return not_found(status_of(directory.status));
            const Lookup lookup = find(directory.full_name, memory);
            if (lookup.status == Lookup::Status::found) {
                const TypedMatch match = text ? match_host_name(lookup.host_path, *text, memory)
                                              : match_typed(lookup.host_path, component, memory);
                if (match.status == TypedMatch::Status::twins)
                    return not_found(TypedPath::Status::case_twins);
                if (match.status == TypedMatch::Status::one) component = match.dos_name;
            }
        }
        out += component;
        if (end == name.size()) break;
        out += name[end];
        next = end + 1;
    }
    LongNamesFound found;
    found.name = std::move(out);
    return found;
}

} // namespace

FullName full_name_of(std::string_view typed, AliasMemory& memory) {
    return make_full_name(typed, memory);
}

TypedPath find_typed(std::string_view typed, AliasMemory& memory, std::string_view as_text) {
    // Each directory on the way is read once for the whole walk.
    const AliasMemory::Hold one_look(memory);
    const LongNamesFound long_names = with_long_names_found(typed, as_text, memory);
    if (long_names.status != TypedPath::Status::found) return failing(long_names.status);
    const FullName full = make_full_name(long_names.name, memory);
    if (full.status != FullName::Status::made) return failing(status_of(full.status));
    if (full.wildcard) return failing(TypedPath::Status::bad_name);

    TypedPath path;
    path.full_name = full.full_name;
    const Lookup lookup = find(full.full_name, memory);
    path.host_path = lookup.host_path;
    path.failure = lookup.failure;
    switch (lookup.status) {
    case Lookup::Status::found:
        path.status = TypedPath::Status::found;
        break;
    case Lookup::Status::last_missing:
        path.status = TypedPath::Status::last_missing;
        break;
    case Lookup::Status::directory_missing:
        path.status = TypedPath::Status::directory_missing;
        break;
    case Lookup::Status::ambiguous:
        path.status = TypedPath::Status::ambiguous;
        break;
    case Lookup::Status::failed:
        path.status = TypedPath::Status::unreadable;
        break;
    }
    return path;
}

} // namespace foliator::dos_names
