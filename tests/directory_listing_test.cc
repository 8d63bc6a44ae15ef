/*
 * Checks what list_files prints, and how search_directory and matches_pattern choose the entries.
 * The fixture tests work in a temporary directory that is also the working directory, list it
 * through the fixture's screen, then read the rows and the cursor back, both counted from 1. A
 * listing is a heading with the current directory, entries of 18 columns set four to a line, and a
 * line with the free space. The working directory belongs to the whole process, so headings and
 * relative patterns depend on the directory entered last.
 */
#include "console/directory_listing.h"
#include "platform/files/dir_search.h"
#include "platform/files/dos_names.h"
#include "runtime/run_time_error.h"
#include "support/fakes.h"
#include "support/screen_fixture.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include <sys/stat.h>

namespace foliator {
namespace {

namespace fs = std::filesystem;
using testing::padded;
using testing::row_text;

struct ListingFixture : testing::ScreenOnFakes {
    // With true the directory is entered as well as made, so relative patterns refer to it.
    testing::TempDir dir{true};
    // Makes the example directory, LETTERS, and enters it.
    void enter_letters() {
        fs::create_directories(dir / "letters" / "old");
        for (const char* name : {"may.txt", "June.txt", "README", "longname.doc"})
            dir.write_file(std::string("letters/") + name, "x");
        fs::current_path(dir / "letters");
    }
    // Reads the working directory at the time of the call, so call it after the test has entered
    // its directory. The DOS name comes without a leading backslash, hence the one added here.
    static std::string heading() { return padded("C:\\" + *dos_names::current_directory('C')); }
    int error_of(std::string_view pattern) {
        return testing::raised([&] { list_files(screen, pattern); });
    }
};

// The number changes from run to run, so only the form of the line is checked. The regex must
// match the whole row, and its last part takes up the blanks that fill the row.
bool is_free_space_line(const std::string& line) {
    return std::regex_match(line, std::regex(" [0-9]+ Bytes free *"));
}

TEST_F(ListingFixture, ListsTheDirectoryFourToALine) {
    enter_letters();
    list_files(screen, "*.*");
    // Seven entries, with . and .. counted, make one full line and one of three: heading in row 1,
    // entries in rows 2 and 3, free space in row 4, cursor at the start of row 5.
    EXPECT_EQ(row(1), heading());
    EXPECT_EQ(row(2), padded("        .   <DIR>         ..  <DIR> JUNE    .TXT      "
                             "LONGNAME.DOC      "));
    EXPECT_EQ(row(3), padded("MAY     .TXT      OLD         <DIR> README            "));
    EXPECT_TRUE(is_free_space_line(row(4))) << row(4);
    EXPECT_EQ(cursor(), std::make_pair(5, 1));

    // The number is the free space in full, not cut to 32 bits.
    const long long shown = std::stoll(row(4));
    // Other programs may write to the disk between the listing and this query, so the two numbers
    // may differ by up to 64 MiB.
    EXPECT_NEAR(static_cast<double>(shown), static_cast<double>(fs::space(".").available),
                64.0 * 1024 * 1024);
}

TEST_F(ListingFixture, AnEmptyLineFollowsOnlyAFullLastLine) {
    // Entries listed (with . and ..) -> row of the free-space line.
    const std::pair<int, int> cases[] = {{3, 3}, {4, 4}, {5, 4}, {8, 5}, {9, 5}};
    for (auto [entries, free_row] : cases) {
        testing::TempDir sub(true);
        for (int i = 0; i < entries - 2; ++i) sub.write_file("f" + std::to_string(i), "");
        screen.clear_screen();
        list_files(screen, "");
        EXPECT_TRUE(is_free_space_line(row(free_row))) << entries << ": " << row(free_row);
        EXPECT_EQ(row(free_row - 1) == padded(""), entries % 4 == 0) << entries;
    }
}

// Names with a leading dot count as hidden and a pipe as a system entry, so neither is listed. A
// read-only file stays in, and a link to a directory shows as a directory.
TEST_F(ListingFixture, HiddenAndSystemEntriesAreLeftOut) {
    dir.write_file(".secret", "");
    dir.write_file("locked.txt", "");
    fs::permissions(dir / "locked.txt", fs::perms::owner_read);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    fs::create_directory(dir / ".git");
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "linked");
    list_files(screen, "*.*");
    EXPECT_EQ(row(2), padded("        .   <DIR>         ..  <DIR> LINKED      <DIR> "
                             "LOCKED  .TXT      "));
    EXPECT_EQ(row(3), padded("REAL        <DIR> "));
}

TEST_F(ListingFixture, PatternsChooseEntriesAndDirectories) {
    enter_letters();
    // The path counts from the temporary directory, not from letters, although letters is now the
    // working directory.
    dir.write_file("letters/old/april.txt", "");
    struct Case {
        const char* pattern;
        std::string entries;
        // The free space is in row 3 after one line that is not full. The pattern * finds four
        // entries, a full line, so an empty line pushes it to row 4.
        int free_row = 3;
    } cases[] = {
        {"*.TXT", "JUNE    .TXT      MAY     .TXT      "},
        {"m?y.*", "MAY     .TXT      "},
        {"*", "        .   <DIR>         ..  <DIR> OLD         <DIR> README            ", 4},
        {"old\\", "        .   <DIR>         ..  <DIR> APRIL   .TXT      "},
        {"old", "OLD         <DIR> "},
    };
    for (const auto& c : cases) {
        screen.clear_screen();
        list_files(screen, c.pattern);
        EXPECT_EQ(row(1), heading()) << c.pattern;
        EXPECT_EQ(row(2), padded(c.entries)) << c.pattern;
        EXPECT_TRUE(is_free_space_line(row(c.free_row))) << c.pattern;
    }
}

TEST_F(ListingFixture, NothingMatchingFailsAfterTheHeading) {
    enter_letters();
    // No match, a missing directory and a file in a directory's place all end in the same error.
    for (const char* pattern : {"*.XYZ", "nosuch\\*.*", "may.txt\\*.*"}) {
        screen.clear_screen();
        EXPECT_EQ(error_of(pattern), err::file_not_found) << pattern;
        EXPECT_EQ(row(1), heading());
        EXPECT_EQ(cursor(), std::make_pair(2, 1));
    }
}

TEST_F(ListingFixture, BadPatternsAndDrivesFailBeforeAnythingIsPrinted) {
    const std::pair<const char*, int> cases[] = {{"a.b.c", err::bad_file_name},
                                                 {"x|y", err::bad_file_name},
                                                 {"D:*.*", err::device_unavailable},
                                                 {"d:\\*.*", err::device_unavailable}};
    // The screen isn't cleared between the cases: each must leave it empty, with the cursor at the
    // start, for the next one's checks to hold.
    for (auto [pattern, code] : cases) {
        EXPECT_EQ(error_of(pattern), code) << pattern;
        EXPECT_EQ(row(1), padded("")) << pattern;
        EXPECT_EQ(cursor(), std::make_pair(1, 1));
    }
}

TEST_F(ListingFixture, ALongListingScrollsWithoutStopping) {
    for (int i = 0; i < 100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d.txt", i);
        dir.write_file(name, "");
    }
    list_files(screen, "*.*");
    // 102 entries: 25 full lines and one of two; the screen scrolled under them.
    EXPECT_EQ(row(22), padded("F098    .TXT      F099    .TXT      "));
    EXPECT_TRUE(is_free_space_line(row(23))) << row(23);
    // Heading, 26 lines of entries and the free space make 28 lines. The last is in row 23, so the
    // heading and the first four lines of entries have scrolled away.
    EXPECT_EQ(cursor(), std::make_pair(24, 1));
}

TEST_F(ListingFixture, RedirectedOutputGetsTheListing) {
    testing::FakeStreams redirected;
    redirected.output_console = false;
    TextScreen to_file{view, redirected};
    to_file.start();
    dir.write_file("a.txt", "");
    list_files(to_file, "*.*");
    // Redirected lines end right after the last entry's 18 columns, without the blanks that fill a
    // screen row. The final blank here is the one before the free-space number.
    const std::string expected_start =
        "C:\\" + *dos_names::current_directory('C') +
        "\r\n        .   <DIR>         ..  <DIR> A       .TXT      \r\n ";
    EXPECT_EQ(redirected.output.substr(0, expected_start.size()), expected_start);
    EXPECT_TRUE(redirected.output.ends_with(" Bytes free\r\n")) << redirected.output;
    EXPECT_EQ(row_text(to_file.frame(), 1), padded(""));
}

TEST(DirectorySearch, OnlyTheRootHasNoDotEntries) {
    const auto root = search_directory("C:\\*.*", attribute::directory);
    // An empty result would let the loop below pass without checking a name.
    ASSERT_FALSE(root.entries.empty());
    EXPECT_EQ(root.host_directory, "/");
    for (const auto& entry : root.entries) EXPECT_NE(entry.name.front(), '.') << entry.name;

    testing::TempDir dir(true);
    const auto tmp = search_directory("C:\\" + *dos_names::current_directory('C') + "\\*.*",
                                      attribute::directory);
    ASSERT_GE(tmp.entries.size(), 2u);
    EXPECT_EQ(tmp.entries[0].name, ".");
    EXPECT_EQ(tmp.entries[1].name, "..");
    // Without the directory bit only files come.
    for (const auto& entry : search_directory("C:\\*.*", 0).entries)
        EXPECT_EQ(entry.attributes & attribute::directory, 0) << entry.name;
}

TEST(MatchesPattern, QuestionMarksAndStarsFillTheirField) {
    // A pattern without a dot asks for an empty extension, so * takes README but not MAY.TXT. A
    // question mark also matches the blank after a short name, as in MA.TXT with MA?.TXT. A star
    // fills the rest of its field, so the C in A*C has no effect and ABX matches.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"MAY.TXT", "*.*", true},     {"README", "*.*", true},     {".", "*.*", true},
        {"..", "*.*", true},          {"README", "*", true},       {"MAY.TXT", "*", false},
        {"MAY.TXT", "M?Y.T*", true},  {"MA.TXT", "MA?.TXT", true}, {"MAYO.TXT", "MA?.TXT", false},
        {"MAY.TXT", "*.DOC", false},  {".", "*.TXT", false},       {"ABX", "A*C", true},
        {"MAY.TXT", "MAY.TXT", true}, {"MAY.TX", "MAY.TXT", false}};
    for (auto [name, pattern, matches] : cases)
        EXPECT_EQ(matches_pattern(name, pattern), matches) << name << " " << pattern;
}

} // namespace
} // namespace foliator
