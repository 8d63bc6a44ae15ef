/*
 * Checks how prepare_print_text() turns a file's bytes into UTF-8, with no server or child
 * process. Each case gives bytes and perhaps a named character set, and compares the converted
 * text, the set it was read as and the number of characters replaced. A name that is not known
 * must end in a PrintError.
 */
#include "app/print_text.h"

#include "platform/printing/print_service.h"

#include <gtest/gtest.h>

namespace foliator {
namespace {

TEST(PreparePrintText, GivesTextTheFilterReadsToItsEnd) {
    // C3 A9 alone would be é in UTF-8, but the F6 after it is not valid there, so the whole text
    // is read as code page 437 and becomes ├⌐ ÷.
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> charset;
        std::string utf8;
        std::string read_as;
        std::size_t replaced;
    } cases[] = {
        {"UTF-8 stays",
         "caf\xC3\xA9\f\xE2\x94\x80\n",
         {},
         "caf\xC3\xA9\f\xE2\x94\x80\n",
         "UTF-8",
         0},
        {"code page 437 above 127 only",
         "\x82\t\xF8\r\n\x01\f\xB3",
         {},
         "\xC3\xA9\t\xC2\xB0\r\n\x01\f\xE2\x94\x82",
         "code page 437",
         0},
        {"one bad byte makes it code page 437",
         "\xC3\xA9 \xF6",
         {},
         "\xE2\x94\x9C\xE2\x8C\x90 \xC3\xB7",
         "code page 437",
         0},
        {"a named set", "\xE9\xB0\f\xFC", std::string("latin1"), "\xC3\xA9\xC2\xB0\f\xC3\xBC",
         "latin1", 0},
        {"bytes outside a named set",
         "a\x81"
         "b",
         std::string("cp1252"), "a?b", "cp1252", 1},
        {"characters past U+FFFF",
         "a\xF0\x9F\x98\x80"
         "b",
         {},
         "a?b",
         "UTF-8",
         1},
        {"a leading byte order mark", "\xEF\xBB\xBFx\xEF\xBB\xBF", {}, "x\xEF\xBB\xBF", "UTF-8", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PrintText text = prepare_print_text(c.bytes, c.charset);
        EXPECT_EQ(text.utf8, c.utf8);
        EXPECT_EQ(text.read_as, c.read_as);
        // Counts characters, not bytes: the four bytes F0 9F 98 80 become one "?" and count as 1.
        EXPECT_EQ(text.replaced, c.replaced);
    }
}

TEST(PreparePrintText, AnUnknownSetIsAnError) {
    EXPECT_THROW(prepare_print_text("x", std::string("no-such-set")), PrintError);
}

} // namespace
} // namespace foliator
