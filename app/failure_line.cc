/*
 * Builds the line for one failure; only the name is quoted, not the text.
 */
#include "app/failure_line.h"

#include "platform/text/shell_quote.h"

namespace foliator {

std::string failure_line(std::string_view name, std::string_view text) {
    return "foliator: " + shell_quoted(name) + ": " + std::string(text) + "\n";
}

} // namespace foliator
