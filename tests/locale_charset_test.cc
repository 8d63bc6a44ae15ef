/*
 * Checks how LocaleCharset turns code page 437 cells into bytes for the terminal and terminal
 * bytes back into characters and code page bytes. The same bytes are tried against UTF-8, Latin-1,
 * plain ASCII and a set with a missing byte, because the set decides both what is shown and how
 * many bytes one character takes. The last test reads the set from the process locale, which it
 * changes and must put back.
 */
#include "platform/text/locale_charset.h"
#include "support/latin1_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>

namespace foliator {
namespace {

using testing::latin1_charset;

// A set with gaps where UTF-8 lead and continuation bytes lie (0xC3, 0xA9).
LocaleCharset with_gaps() {
    std::array<std::optional<char32_t>, 128> high;
    // Entry i stands for byte 128 + i, here with the character of the same number, as in Latin-1.
    for (std::size_t i = 0; i < high.size(); ++i) high[i] = static_cast<char32_t>(128 + i);
    // Without a character of its own, 0xC3 is left to be read as the start of a UTF-8 sequence.
    high[0xC3 - 128].reset();
    return LocaleCharset::one_byte(high);
}

std::string glyphs(const LocaleCharset& set, std::string_view codes) {
    std::string out;
    // The cast keeps codes above 127 from turning negative where char is signed.
    for (char c : codes) set.append_glyph(out, static_cast<std::uint8_t>(c));
    return out;
}

// A cell shows as the set's own character where it has the glyph, else as
// the nearest ASCII one, so that what is shown can be typed back.
TEST(LocaleCharset, CellsShowInTheSetsOwnCharacters) {
    // é, É, ü, ¶ (20), §, ½, │, ☺, ⌂
    const std::string codes = "\x82\x90\x81\x14\x15\xAB\xB3\x01\x7F";
    // Latin-1 has the first six characters; the box line, the face and the house fall back to
    // ASCII look-alikes.
    EXPECT_EQ(glyphs(latin1_charset(), codes), "\xE9\xC9\xFC\xB6\xA7\xBD|o^");
    EXPECT_EQ(glyphs(LocaleCharset::ascii(), codes), "eEuPS%|o^");
    EXPECT_EQ(glyphs(LocaleCharset(), "\x82\xB3"), "\xC3\xA9\xE2\x94\x82");
    EXPECT_EQ(glyphs(latin1_charset(), "plain text"), "plain text");
}

TEST(LocaleCharset, BytesDecodeInTheSetAndUnknownOnesAsUtf8) {
    struct Case {
        const char* what;
        LocaleCharset set;
        std::string bytes;
        utf8::Decoded::Kind kind;
        // How many bytes were used. A byte the set knows takes 1, even when it could begin a UTF-8
        // sequence; incomplete and malformed input also give 1 here, with character 0.
        std::size_t length;
        char32_t character;
    } cases[] = {
        {"a Latin-1 byte", latin1_charset(), "\xE9", utf8::Decoded::Kind::character, 1, 0xE9},
        {"a Latin-1 control", latin1_charset(), "\x82", utf8::Decoded::Kind::character, 1, 0x82},
        {"UTF-8 in Latin-1 is two characters", latin1_charset(), "\xC3\xA9",
         utf8::Decoded::Kind::character, 1, 0xC3},
        {"a byte the set lacks starts UTF-8", with_gaps(), "\xC3\xA9",
         utf8::Decoded::Kind::character, 2, 0xE9},
        {"a byte the set lacks, alone", with_gaps(), "\xC3", utf8::Decoded::Kind::incomplete, 1, 0},
        {"UTF-8 in the C locale", LocaleCharset::ascii(), "\xC3\xA9",
         utf8::Decoded::Kind::character, 2, 0xE9},
        {"broken UTF-8", LocaleCharset(), "\xE9x", utf8::Decoded::Kind::malformed, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const utf8::Decoded decoded = c.set.decode(c.bytes);
        EXPECT_EQ(decoded.kind, c.kind);
        EXPECT_EQ(decoded.length, c.length);
        EXPECT_EQ(decoded.character, c.character);
    }
}

// An answer's character becomes its code page 437 byte; a byte that forms
// none, or whose character the code page lacks, stands as it is.
TEST(LocaleCharset, AnswersTakeCharactersTheCodePageHas) {
    struct Case {
        const char* what;
        LocaleCharset set;
        std::string bytes;
        // Empty when the byte is to stand as it is; the length in such a row is not compared.
        std::optional<std::uint8_t> code;
        std::size_t length;
    } cases[] = {
        {"UTF-8 e acute", LocaleCharset(), "\xC3\xA9.txt", 0x82, 2},
        {"a look-alike", LocaleCharset(), "\xCE\xB2", 0xE1, 2},
        {"the code page's own byte", LocaleCharset(), "\x82sum", std::nullopt, 0},
        {"a character the code page lacks", LocaleCharset(), "\xE2\x82\xAC", std::nullopt, 0},
        {"an unfinished character", LocaleCharset(), "\xC3", std::nullopt, 0},
        {"Latin-1 e acute", latin1_charset(), "\xE9", 0x82, 1},
        {"a Latin-1 control", latin1_charset(), "\x82", std::nullopt, 0},
        {"ASCII", latin1_charset(), "A", 'A', 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = c.set.answer_code(c.bytes);
        ASSERT_EQ(answer.has_value(), c.code.has_value());
        if (!answer) continue;
        EXPECT_EQ(answer->code, *c.code);
        EXPECT_EQ(answer->length, c.length);
    }
}

// The locale's own set, as the program finds it at its start.
TEST(LocaleCharset, OfTheLocale) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    EXPECT_TRUE(LocaleCharset::of_locale().is_utf8());
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    const LocaleCharset c_locale = LocaleCharset::of_locale();
    EXPECT_EQ(glyphs(c_locale, "\x82"), "e");
    EXPECT_EQ(c_locale.decode("\xC3\xA9").character, 0xE9u);

    const std::string& path = testing::latin1_locale_path();
    // The checks above have already run, and the locale is back to C when the test stops here.
    if (path.empty()) GTEST_SKIP() << "localedef cannot build " << testing::latin1_locale;
    // The C library looks in LOCPATH when setlocale is called, so it has to be set first.
    setenv("LOCPATH", path.c_str(), 1);
    const bool set = std::setlocale(LC_CTYPE, testing::latin1_locale) != nullptr;
    const LocaleCharset found = LocaleCharset::of_locale();
    // Locale and environment belong to the whole process. They are restored before the assertion
    // below, which would leave the function on failure and pass them on to later tests.
    std::setlocale(LC_CTYPE, "C");
    unsetenv("LOCPATH");
    ASSERT_TRUE(set);
    EXPECT_FALSE(found.is_utf8());
    EXPECT_EQ(glyphs(found, "\x82\x14\xB3"), "\xE9\xB6|");
    EXPECT_EQ(found.decode("\xE9").character, 0xE9u);
}

} // namespace
} // namespace foliator
