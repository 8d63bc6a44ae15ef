/*
 * Checks the conversions from 8-bit codes to Unicode, back again and to plain ASCII over their
 * code ranges, then pins a few pairs by hand. The round trip rests on the first test: a code can
 * come back from its glyph only if no other typed code shows the same one.
 */
#include "platform/text/cp437.h"
#include "support/cp437_glyphs.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <locale.h>
#include <set>

namespace foliator {
namespace {

TEST(Cp437, EveryCodeHasItsOwnSingleCellGlyph) {
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    ASSERT_NE(utf8, nullptr);
    // wcwidth answers by the calling thread's locale, and the default C locale does not cover
    // these glyphs. The previous locale must be back in use before this one is freed.
    locale_t previous = uselocale(utf8);
    std::set<char32_t> seen;
    // Code 0 is left out because it shows as a space, as code 32 does, and the set would report a
    // repeat.
    for (int code = 1; code < 256; ++code) {
        char32_t glyph = cp437_to_unicode(static_cast<std::uint8_t>(code));
        EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " repeats a glyph";
        // A wide, zero-width or control character would shift the grid.
        EXPECT_EQ(wcwidth(static_cast<wchar_t>(glyph)), 1) << "code " << code;
    }
    uselocale(previous);
    freelocale(utf8);
    // The test support keeps a table of its own.
    for (int code = 0; code < 256; ++code)
        EXPECT_EQ(cp437_to_unicode(code), testing::cp437_glyph(code)) << code;
    EXPECT_EQ(cp437_to_unicode(0), U' ');
    EXPECT_EQ(cp437_to_unicode(1), U'\u263A');
    EXPECT_EQ(cp437_to_unicode(127), U'\u2302');
    EXPECT_EQ(cp437_to_unicode(0xB0), U'\u2591');
    EXPECT_EQ(cp437_to_unicode(0xE1), U'\u00DF');
    EXPECT_EQ(cp437_to_unicode(255), U'\u00A0');
}

TEST(Cp437, TypedCharactersFindTheirPrintableCode) {
    for (int code = 32; code < 256; ++code) {
        auto back = unicode_to_cp437(cp437_to_unicode(static_cast<std::uint8_t>(code)));
        ASSERT_TRUE(back.has_value()) << code;
        EXPECT_EQ(*back, code);
    }
    // The glyphs of control codes would act (a note sign as Enter).
    for (int code = 1; code < 32; ++code)
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<std::uint8_t>(code))), std::nullopt)
            << code;
    // Beta and the sharp s both lead to 0xE1, though that code shows only as the sharp s.
    EXPECT_EQ(unicode_to_cp437(U'\u03B2'), 0xE1);
    EXPECT_EQ(unicode_to_cp437(U'\u20AC'), std::nullopt);
    EXPECT_EQ(unicode_to_cp437(U'\n'), std::nullopt);
}

TEST(Cp437, AsciiFallbackIsPrintableAscii) {
    for (int code = 0; code < 256; ++code) {
        char c = cp437_to_ascii(static_cast<std::uint8_t>(code));
        EXPECT_TRUE(c >= 32 && c < 127) << code;
    }
    EXPECT_EQ(cp437_to_ascii(0x82), 'e');
    EXPECT_EQ(cp437_to_ascii(0xC4), '-');
    EXPECT_EQ(cp437_to_ascii(0xBA), '|');
    EXPECT_EQ(cp437_to_ascii(0xC9), '+');
    EXPECT_EQ(cp437_to_ascii('A'), 'A');
}

} // namespace
} // namespace foliator
