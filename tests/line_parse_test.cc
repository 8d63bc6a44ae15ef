#include "console/line_parse.h"

#include <gtest/gtest.h>

namespace foliator {
namespace {

struct ParseCase {
    std::string_view line;
    std::optional<std::string> item;
};

TEST(LineParse, OneStringItem) {
    const ParseCase cases[] = {
        {"report.txt", "report.txt"},
        {"  Report.Txt  ", "Report.Txt"}, // case kept, outer spaces dropped
        {"a b ", "a b"},                  // inner spaces kept
        {"", ""},
        {"    ", ""},
        {"\"a, b \"", "a, b "}, // quoted: verbatim
        {"  \"x y\"   ", "x y"},
        {"\"open", "open"}, // unterminated quote runs to the end
        {"\"\"", ""},
        {"ab\"c", "ab\"c"}, // a quote inside is an ordinary byte
        {"a\t", "a\t"},     // only spaces are trimmed from the end
        {"a,b", std::nullopt},
        {",", std::nullopt},
        {"a ,", std::nullopt},
        {"\"a\",b", std::nullopt},
        {"\"a\" b", std::nullopt}, // text after the closing quote
        {"\"a\"\"b\"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_string_item(c.line), c.item) << "line [" << c.line << "]";
}

} // namespace
} // namespace foliator
