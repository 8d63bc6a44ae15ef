/*
 * Checks how a typed name becomes a full DOS-style name, by comparing strings and error numbers;
 * no file is created or opened here. Relative names are resolved against the process's current
 * directory, so the expected results are built from here(), which must be called once the test's
 * directory is in place. Refusals go through error_of, which turns a raised run-time error into a
 * number to compare.
 */
#include "platform/files/dos_names.h"
#include "runtime/file_names.h"
#include "runtime/run_time_error.h"
#include "support/temp_dir.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace foliator {
namespace {

// Gives 0 when the name resolves, so accepted and refused names can share one comparison.
int error_of(std::string_view name) {
    return testing::raised([&] { resolve_file_name(name); });
}

// The full name of the current directory, with its closing backslash.
std::string here() { return "C:\\" + *dos_names::current_directory('C') + "\\"; }

TEST(ResolveFileName, MakesFullNames) {
    // Made before here() is called, because cwd becomes the prefix of the expected names.
    testing::TempDir dir(true);
    const std::string cwd = here();
    struct Case {
        std::string typed, full;
        bool wildcard;
    } cases[] = {
        {"may.txt", cwd + "MAY.TXT", false},
        {"ABCDEFGHIJKL", cwd + "ABCDEFGH.IJK", false},
        {"NAME.TEXT", cwd + "NAME.TEX", false},
        {"abcdefgh.txtx", cwd + "ABCDEFGH.TXT", false},
        {"./X", cwd + "X", false},
        {"SUB/../X", cwd + "X", false},
        {"sub\\.\\x", cwd + "SUB\\X", false},
        {"sub/x.", cwd + "SUB/X.", false},
        {"sub/.", cwd + "SUB/", false},
        {"sub\\..", cwd, false},
        {"", cwd, false},
        {"c:", cwd, false},
        {"c:/letters/old", "C:/LETTERS/OLD", false},
        {"\\Letters\\", "C:\\LETTERS\\", false},
        {"\\a\\b\\..\\..\\x", "C:\\X", false},
        {"D:\\x", "D:\\X", false}, // the drive is only asked for its directory
        {"*.txt", cwd + "*.TXT", true},
        {"ab?", cwd + "AB?", true},
        {"abcdefgh.tx*", cwd + "ABCDEFGH.TX*", true},
        {"a*/b", cwd + "A*/B", false},
        {"r\x82sum\x82.txt", cwd + "R\x82SUM\x82.TXT", false},
        {"my file", cwd + "MY FILE", false},
    };
    for (const auto& c : cases) {
        const ResolvedName r = resolve_file_name(c.typed);
        EXPECT_EQ(r.full_name, c.full) << c.typed;
        EXPECT_EQ(r.wildcard, c.wildcard) << c.typed;
        // The index just past the last separator of either kind: 11 for C:/LETTERS/OLD, and the
        // full length when the name ends in a separator.
        const std::size_t last = r.full_name.find_last_of("\\/") + 1;
        EXPECT_EQ(r.last_component, last) << c.typed;
    }
}

TEST(ResolveFileName, RefusesBadNames) {
    testing::TempDir dir(true);
    // A ninth character before a dot is refused, though without a dot it would spill into the
    // extension, as ABCDEFGHIJKL does above.
    const char* bad[] = {"ABCDEFGHI.TXT",
                         "A.B.C",
                         ".X",
                         "...",
                         "..X",
                         "sub/.x/y",
                         "LPT4:",
                         "\\..\\x",
                         "c:\\a\\..\\..\\x",
                         "a.txt.",
                         "abcdefghijklmnop.txt"};
    for (const char* name : bad) EXPECT_EQ(error_of(name), err::bad_file_name) << name;
}

TEST(ResolveFileName, RefusesForbiddenCharactersOnly) {
    testing::TempDir dir(true);
    // Starts at 1 because strchr also finds the terminating zero, which would make byte 0 match
    // both lists.
    for (int byte = 1; byte < 256; ++byte) {
        // Separators and the dot would split the name into parts instead of standing inside it.
        if (std::strchr("\\/.", byte)) continue;
        const std::string name = std::string("AB") + static_cast<char>(byte) + "C";
        const bool forbidden = byte < 32 || std::strchr("\"+,:;<=>[]|", byte);
        EXPECT_EQ(dos_names::is_forbidden_name_byte(static_cast<unsigned char>(byte)), forbidden)
            << byte;
        EXPECT_EQ(error_of(name), forbidden ? err::bad_file_name : 0) << byte;
    }
}

TEST(ResolveFileName, TwoDotsRightAfterTheRootAreRefused) {
    // The current directory belongs to the whole process, so it is put back at the end for later
    // tests.
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path("/");
    EXPECT_EQ(resolve_file_name("x").full_name, "C:\\X");
    EXPECT_EQ(error_of("../X"), err::bad_file_name);
    EXPECT_EQ(error_of(".."), err::bad_file_name);
    EXPECT_EQ(resolve_file_name(".").full_name, "C:\\");
    std::filesystem::current_path(previous);
}

TEST(ResolveFileName, FullNameHoldsAtMost129Characters) {
    std::string name = "C:";
    for (int i = 0; i < 15; ++i) name += "\\ABCDEFG";
    ASSERT_EQ(name.size(), 122u);
    // 122 characters plus a backslash and six letters make exactly 129; a seventh letter makes
    // 130.
    EXPECT_EQ(resolve_file_name(name + "\\BBBBBB").full_name, name + "\\BBBBBB");
    EXPECT_EQ(error_of(name + "\\BBBBBBB"), err::bad_file_name);
    // The current directory counts towards the length.
    testing::TempDir dir(true);
    const std::string cwd = here();
    std::string relative;
    while (cwd.size() + relative.size() + 8 < 129) relative += "abcdefg\\";
    // The loop leaves 1 to 8 characters to fill, so the tail fits a name without an extension.
    // With a cwd of 20, thirteen parts reach 124 and five x's complete 129.
    relative += std::string(129 - cwd.size() - relative.size(), 'x');
    EXPECT_EQ(resolve_file_name(relative).full_name.size(), 129u);
    EXPECT_EQ(error_of(relative + "x"), err::bad_file_name);
}

TEST(ResolveFileName, MissingDriveIsUnavailable) {
    // Without a root after the colon, the drive's current directory is needed, unlike D:\x, which
    // resolves.
    for (const char* name : {"D:X", "d:", "z:a.txt"})
        EXPECT_EQ(error_of(name), err::device_unavailable) << name;
}

} // namespace
} // namespace foliator
