/*
 * Cuts one item out of a typed line: blanks are skipped, a quoted or comma-bounded text is taken,
 * and the line is accepted only if nothing but blanks follows.
 */
#include "console/line_parse.h"

#include <algorithm>

namespace foliator {

namespace {

// Tab and line feed never come from the editor, but a line may still hold them.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::size_t skip_blanks(std::string_view line, std::size_t at) {
    while (at < line.size() && is_blank(line[at])) ++at;
    return at;
}

} // namespace

std::optional<std::string> parse_string_item(std::string_view line) {
    std::size_t at = skip_blanks(line, 0);
    std::string item;
    if (at < line.size() && line[at] == '"') {
        std::size_t close = line.find('"', at + 1);
        // Without a closing quote the item runs to the end: for "ab with no second quote, close is
        // 3, and the min below keeps the next skip from starting at 4.
        if (close == std::string_view::npos) close = line.size();
        item = line.substr(at + 1, close - at - 1);
        at = skip_blanks(line, std::min(close + 1, line.size()));
    } else {
        std::size_t comma = line.find(',', at);
        if (comma == std::string_view::npos) comma = line.size();
        // The comma stays unread, so a,b stops at 1 and fails the end check.
        std::string_view text = line.substr(at, comma - at);
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
        item = text;
        at = skip_blanks(line, comma);
    }
    if (at != line.size()) return std::nullopt;
    return item;
}

} // namespace foliator
