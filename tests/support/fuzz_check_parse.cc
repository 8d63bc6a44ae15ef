/*
 * Checks how one string item is parsed from a typed line. The line is judged as it stands, then
 * its bytes without quotes are wrapped in quotes and must come back unchanged.
 */
#include "console/line_parse.h"
#include "support/fuzz_checks.h"

#include <string_view>

namespace foliator::testing {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Blanks go at the front; at the end only spaces go.
std::string trimmed(std::string_view line) {
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    return std::string(line);
}

std::string judge(std::string_view line) {
    const auto item = parse_string_item(line);
    if (item && item->size() > line.size()) return "item longer than the line";
    const bool quote = line.find('"') != std::string_view::npos;
    const bool comma = line.find(',') != std::string_view::npos;
    // A missing item differs from any string, so it fails here too, even for a blank line, which
    // must give an empty item.
    if (!quote && !comma && item != trimmed(line))
        return "plain line gives " + (item ? escaped(*item) : std::string("no item"));
    // Without quotes a comma separates items, so "a,b" must give none. Lines with a quote are held
    // to the length limit alone.
    if (!quote && comma && item) return "a second item was let through";
    return "";
}

} // namespace

std::string check_parse_string_item(FuzzInput data) {
    const std::string line(reinterpret_cast<const char*>(data.data()), data.size());
    std::string fault = judge(line);
    if (!fault.empty()) return fault;

    // The same bytes, quoted, are taken verbatim, commas and spaces included.
    std::string inner;
    // Quotes are left out because one inside would end the item early.
    for (char c : line)
        if (c != '"') inner += c;
    const std::string quoted = " \"" + inner + "\"  ";
    if (parse_string_item(quoted) != inner) return "quoted line not taken verbatim";
    if (parse_string_item("\"" + inner) != inner) return "unclosed quote not taken to the end";
    return "";
}

} // namespace foliator::testing
