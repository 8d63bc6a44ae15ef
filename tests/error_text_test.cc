/*
 * Checks that error_text gives a number its text, with one common text for numbers that have none,
 * and that raise_error throws a RunTimeError carrying its number.
 */
#include "runtime/error_texts.h"
#include "runtime/run_time_error.h"

#include <gtest/gtest.h>

namespace foliator {
namespace {

TEST(ErrorText, KnownNumbersHaveTheirTexts) {
    const std::pair<int, const char*> cases[] = {
        {5, "Illegal function call"},
        {52, "Bad file name or number"},
        {53, "File not found"},
        {62, "Input past end of file"},
        {69, "Communication-buffer overflow"},
        {75, "Path/File access error"},
        {76, "Path not found"},
        {255, "Unprintable error"},
    };
    for (auto [code, text] : cases) EXPECT_EQ(error_text(code), text) << code;
}

TEST(ErrorText, NumbersWithoutARowAreUnprintable) {
    // Gaps between known numbers, such as 60, count as well as numbers outside them.
    for (int code : {0, 1, 8, 12, 60, 100, 254}) EXPECT_EQ(error_text(code), "Unprintable error");
}

TEST(RaiseError, ThrowsTheNumber) {
    try {
        raise_error(64);
        // Reached only if raise_error returns.
        FAIL();
    } catch (const RunTimeError& e) {
        EXPECT_EQ(e.code, 64);
    }
}

} // namespace
} // namespace foliator
