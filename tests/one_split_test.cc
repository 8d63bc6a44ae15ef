/*
 * Runs whole splits of one input into an odd and an even output and checks what comes back: the
 * status, the list of failures, and, where a split succeeds, the bytes on disk. Every split gets
 * its own temporary directory, so no round sees files of the one before. The inputs are written
 * there first, then split_quietly runs on a SplitFiles whose last member picks DOS or host rules
 * for the names. The last test needs no files and checks only the wording that failure_text gives.
 */
#include "app/one_split.h"
#include "platform/text/ascii.h"
#include "support/pages.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <random>
#include <set>
#include <string>

namespace foliator {
namespace {

using testing::deal_pages;
using testing::TempDir;

// The set is sorted and holds every entry, so comparing it whole also catches a file that should
// not be there.
std::set<std::string> entries(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    return names;
}

// The file of `dir` whose name is `name` in any letter case.
std::string read_any_case(const TempDir& dir, const std::string& name) {
    // Both sides are upper-cased because the two name rules may leave different letter case on
    // disk.
    for (const std::string& entry : entries(dir))
        if (ascii_upper(entry) == ascii_upper(name)) return dir.read_file(entry);
    // No expected output equals this text, so an absent file fails the comparison instead of
    // passing as an empty one.
    return "(missing)";
}

TEST(OneSplit, DosAndHostNamesLeaveTheSameBytes) {
    std::mt19937 random(7);
    std::string input;
    for (int page = 0; page < 41; ++page) {
        // The letter changes with each page, so a page that lands in the wrong output or out of
        // order changes the bytes.
        input.append(random() % 30000, static_cast<char>('a' + page % 26));
        input += '\f';
    }
    input += "tail without a form feed";
    const testing::Pages expected = deal_pages(input);
    for (NameRules rules : {NameRules::dos, NameRules::host}) {
        SCOPED_TRACE(rules == NameRules::dos ? "dos" : "host");
        TempDir dir(true);
        dir.write_file("in.txt", input);
        const QuietSplit split =
            split_quietly(SplitFiles{"in.txt", "odd.txt", "even.txt", rules}, 4099);
        EXPECT_EQ(split.status, 0);
        EXPECT_TRUE(split.failures.empty());
        // Compared whole, without printing megabytes on a failure.
        EXPECT_TRUE(read_any_case(dir, "odd.txt") == expected.odd);
        EXPECT_TRUE(read_any_case(dir, "even.txt") == expected.even);
        // Counting starts at page 1 and each of the 41 form feeds adds one, so the tail is page
        // 42, an even page.
        EXPECT_EQ(split.state.page, 42);
        EXPECT_EQ(split.state.current, TargetSelector::even_output);
    }
}

// Host paths mean the entry that the shell names: no drive letters, no 8.3
// cuts, no aliases, no device names.
TEST(OneSplit, HostNamesAreTakenAsTheyStand) {
    const char* names[] = {
        "GNU General Public License v3.txt", "C:odd", "a\\b.txt", "NUL", "con.txt", "ODD~1.TXT"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        TempDir dir(true);
        dir.write_file("in.txt", "one\ftwo\f");
        const QuietSplit split = split_quietly(SplitFiles{"in.txt", name, "e", NameRules::host});
        EXPECT_EQ(split.status, 0);
        EXPECT_EQ(dir.read_file(name), "one\f");
        EXPECT_EQ(dir.read_file("e"), "two\f");
        // The exact set shows that no name was cut, mapped or split at its backslash into a
        // directory.
        EXPECT_EQ(entries(dir), (std::set<std::string>{"in.txt", name, "e"}));
    }
}

TEST(OneSplit, AFailureNamesTheFileItConcerns) {
    struct Case {
        const char* what;
        SplitFiles files;
        int code;
        const char* name;
    } cases[] = {
        {"missing input", {"none.txt", "o", "e", NameRules::host}, 53, "none.txt"},
        {"read-only odd by its dos name", {"in.txt", "RO.TXT", "E", NameRules::dos}, 75, "RO.TXT"},
        {"read-only even", {"in.txt", "o", "ro.txt", NameRules::host}, 75, "ro.txt"},
        {"full even device", {"in.txt", "o", "/dev/full", NameRules::host}, 57, "/dev/full"},
        {"empty input name", {"", "o", "e", NameRules::host}, 52, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir(true);
        // The second page gives the even output bytes to write, which /dev/full needs in order to
        // fail.
        dir.write_file("in.txt", "one\ftwo\fthree");
        dir.write_file("ro.txt", "");
        std::filesystem::permissions(dir / "ro.txt", std::filesystem::perms::owner_read);
        dir.write_file("RO.TXT", "");
        // The file must exist before its write permission goes. Both spellings are made since the
        // cases use one each.
        std::filesystem::permissions(dir / "RO.TXT", std::filesystem::perms::owner_read);
        const QuietSplit split = split_quietly(c.files);
        EXPECT_EQ(split.status, 1);
        // Stops here on an empty list, as the next lines read its first element.
        ASSERT_EQ(split.failures.size(), 1u);
        EXPECT_EQ(split.failures[0].code, c.code);
        EXPECT_EQ(split.failures[0].name, c.name);
    }
}

// The host's reason is added where it tells the user more than the text.
TEST(OneSplit, AFailureTextAddsTheHostsReasonWhereItSaysMore) {
    struct Case {
        int code;
        int host_error;
        const char* text;
    } cases[] = {
        {75, EACCES, "Path/File access error (Permission denied)"},
        {75, EISDIR, "Path/File access error (Is a directory)"},
        {76, ENOTDIR, "Path not found (Not a directory)"},
        {67, ENOSPC, "Too many files (No space left on device)"},
        {53, ENOENT, "File not found"},
        {76, ENOENT, "Path not found"},
        {61, ENOSPC, "Disk full"},
        {70, EACCES, "Permission denied"},
        {55, 0, "File already open"},
    };
    // The name "x" appears in no expected text. A reason is left out when it would repeat the
    // message, as with 53 and ENOENT, or when the host error is 0.
    for (const Case& c : cases)
        EXPECT_EQ(failure_text({c.code, "x", c.host_error}), c.text)
            << c.code << " " << c.host_error;
}

} // namespace
} // namespace foliator
