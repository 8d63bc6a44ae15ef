/*
 * Prints a DOS-style listing: a heading with the drive and its current directory, the matching
 * entries in fixed-width columns, and the free space. The pattern and the drive are checked before
 * the heading is printed and the search runs after it, so a search error follows a heading already
 * on the screen.
 */
#include "console/directory_listing.h"

#include "platform/files/dir_search.h"
#include "platform/files/dos_names.h"
#include "runtime/file_channels.h"
#include "runtime/file_names.h"
#include "runtime/run_time_error.h"

#include <algorithm>
#include <string>

namespace foliator {
namespace {

constexpr int name_width = 8;
constexpr int extension_width = 4;
// Eight for the name, four for the dot and extension, six for the directory mark.
constexpr int entry_width = 18;

void print_padded(TextScreen& screen, std::string_view text, std::size_t width) {
    screen.print_bytes(text);
    if (text.size() < width) screen.print_bytes(std::string(width - text.size(), ' '));
}

void print_entry(TextScreen& screen, const FoundEntry& entry) {
    const std::string_view name = entry.name;
    // Without a dot, find gives npos, which is cut to 8. README.TXT splits into README and .TXT,
    // the dot counting among the extension's four.
    const std::size_t name_end = std::min<std::size_t>(name.find('.'), name_width);
    const std::string_view base = name.substr(0, std::min(name_end, name.size()));
    const std::string_view extension = name.substr(base.size(), extension_width);
    print_padded(screen, base, name_width);
    print_padded(screen, extension, extension_width);
    screen.print_bytes((entry.attributes & attribute::directory) ? "<DIR> " : "      ");
}

} // namespace

void list_files(TextScreen& screen, std::string_view pattern) {
    dos_names::AliasMemory fresh;
    list_files(screen, pattern, fresh);
}

void list_files(TextScreen& screen, std::string_view pattern, dos_names::AliasMemory& names) {
    // The heading, the entries and the free space come from one look at each
    // directory on the way.
    const dos_names::AliasMemory::Hold one_look(names);
    ResolvedName resolved = resolve_file_name(pattern, names);
    const char drive = resolved.full_name.front();
    const auto directory = dos_names::current_directory(drive, names);
    if (!directory) raise_error(err::device_unavailable);

    screen.print_char(static_cast<std::uint8_t>(drive));
    screen.print_bytes(":\\");
    screen.print_bytes(*directory);
    screen.new_line();

    // A pattern that ends without a file name lists everything in its directory.
    if (resolved.last_component == resolved.full_name.size()) resolved.full_name += "*.*";
    const DirectorySearch search =
        search_directory(resolved.full_name, attribute::directory, names);
    // These failures are tested before the empty list, so they are not reported as a file not
    // found.
    if (const int condition = device_condition_number(search.failure)) raise_error(condition);
    if (search.failure == HostFailure::too_many_open) raise_error(err::path_file_access_error);
    if (search.entries.empty()) raise_error(err::file_not_found);

    for (const FoundEntry& entry : search.entries) {
        print_entry(screen, entry);
        // On 80 columns the limit is 80 - 17 = 63: column 55 after three entries still has room
        // for one more, and column 73 after four starts a new line.
        if (screen.cursor_column() >= screen.screen_width() - (entry_width - 1)) screen.new_line();
    }
    screen.new_line();

    screen.print_bytes(format_number(static_cast<long long>(free_space(search.host_directory))));
    screen.print_bytes("Bytes free");
    screen.print_char(13);
}

} // namespace foliator
