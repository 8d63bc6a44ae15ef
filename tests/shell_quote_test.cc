// Names in the program's messages: quoted as coreutils quote them, so that no
// byte of a name reaches the terminal as a control.
#include "platform/text/shell_quote.h"

#include <gtest/gtest.h>

namespace foliator {
namespace {

TEST(ShellQuote, NamesAsCoreutilsQuoteThem) {
    struct Case {
        std::string name;
        const char* quoted;
        const char* always;
    } cases[] = {
        {"report.txt", "report.txt", "'report.txt'"},
        {"a/b-c_d+e,f:g=h@i%j^k", "a/b-c_d+e,f:g=h@i%j^k", "'a/b-c_d+e,f:g=h@i%j^k'"},
        {"", "''", "''"},
        {"my file", "'my file'", "'my file'"},
        {"r\xc3\xa9sum\xc3\xa9", "'r\xc3\xa9sum\xc3\xa9'", "'r\xc3\xa9sum\xc3\xa9'"},
        {"it's", "\"it's\"", "\"it's\""},
        {"it's $HOME", "'it'\\''s $HOME'", "'it'\\''s $HOME'"},
        {"a\nb", "$'a\\nb'", "$'a\\nb'"},
        {"\x1b[31mred", "$'\\E[31mred'", "$'\\E[31mred'"},
        {"tab\there", "$'tab\\there'", "$'tab\\there'"},
        {"del\x7f", "$'del\\177'", "$'del\\177'"},
        {"c1\xc2\x9b", "$'c1\\302\\233'", "$'c1\\302\\233'"},
        {"bad\xff", "$'bad\\377'", "$'bad\\377'"},
        {"q'\n\\", "$'q\\'\\n\\\\'", "$'q\\'\\n\\\\'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shell_quoted(c.name), c.quoted);
        EXPECT_EQ(shell_quoted_always(c.name), c.always);
    }
}

} // namespace
} // namespace foliator
