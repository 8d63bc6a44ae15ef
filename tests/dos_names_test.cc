/*
 * Checks the two-way mapping between host file names and DOS names of eight characters and an
 * extension of three. list_directory gives each host entry a DOS name, find leads a full DOS path
 * back to a host path, and current_directory supplies the front of such paths. Because full_name
 * builds on the working directory, tests that call find first enter their temporary directory.
 * AliasMemory and its holds decide how long one look at a directory stays in use.
 */
#include "platform/files/dos_names.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace foliator {
namespace {

namespace fs = std::filesystem;
using dos_names::Entry;
using dos_names::Lookup;

std::vector<std::string> dos_names_of(const std::vector<Entry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.dos_name);
    return names;
}

// Lists a directory of its own without entering it, and that directory is gone on return. Tests
// that go on to use find must therefore make the files again in a directory they enter.
std::vector<std::string> names_for(const std::vector<std::string>& host_names) {
    testing::TempDir dir;
    for (const auto& name : host_names) dir.write_file(name, name);
    return dos_names_of(dos_names::list_directory(dir.path().string()));
}

// The path is made from the working directory at the time of the call. At the root the current
// directory is an empty string, which would give two backslashes here.
std::string full_name(const std::string& dos_name) {
    return "C:\\" + *dos_names::current_directory('C') + "\\" + dos_name;
}

TEST(DosNames, ValidUniqueNamesAreUpperCasedOthersGetAliases) {
    testing::TempDir dir(true);
    // An alias takes its basis from the whole name, extension included: dots and blanks go,
    // characters DOS can't hold become underscores, and six characters remain. So a+b.txt gives
    // A_BTXT~1 and x.html gives XHTML~1. The extension is what follows the last dot, cut to three
    // characters.
    const std::vector<std::string> host = {
        "quarterly report.txt",     "Makefile", "makefile", "a.b.c",
        "r\xC3\xA9sum\xC3\xA9.txt", "june.txt", "README",   "a+b.txt",
        "snow\xE2\x98\x83.txt",     "foo.",     "x.html"};
    for (const auto& name : host) dir.write_file(name, name);
    // The list is in the byte order of the DOS names, not of the host names. Bytes count as
    // unsigned, so R followed by 0x82 comes after README.
    const std::vector<std::string> expected = {"ABC~1.C",      "A_BTXT~1.TXT", "FOO~1",
                                               "JUNE.TXT",     "MAKEFI~1",     "MAKEFI~2",
                                               "QUARTE~1.TXT", "README",       "R\x82SUM\x82.TXT",
                                               "SNOW_T~1.TXT", "XHTML~1.HTM"};
    const auto entries = dos_names::list_directory(dir.path().string());
    EXPECT_EQ(dos_names_of(entries), expected);
    // Nothing has changed in the directory, so a second listing must give the same aliases.
    EXPECT_EQ(dos_names_of(dos_names::list_directory(dir.path().string())), expected);

    // Every DOS name finds its own host file, and "Makefile" comes before
    // "makefile" in byte order.
    for (const auto& e : entries) {
        const Lookup found = dos_names::find(full_name(e.dos_name));
        ASSERT_EQ(found.status, Lookup::Status::found) << e.dos_name;
        EXPECT_EQ(fs::path(found.host_path).filename().string(), e.host_name);
        // Each file holds its own host name, so its content shows which file was reached.
        EXPECT_EQ(dir.read_file(e.host_name), e.host_name);
    }
    EXPECT_EQ(fs::path(dos_names::find(full_name("MAKEFI~1")).host_path).filename(), "Makefile");
    // No such file exists here. The path is the one a new file would get, in lower case.
    EXPECT_EQ(fs::path(dos_names::find(full_name("may.txt")).host_path).filename(), "may.txt");
}

TEST(DosNames, AliasNumbersFollowByteOrderAndSkipTakenNames) {
    // The first host name is valid and unique as it stands, so it keeps QUARTE~1.TXT, and the
    // aliases for the other two start at 2.
    EXPECT_EQ(names_for({"quarte~1.txt", "quarterly report.txt", "quarterly reports.txt"}),
              (std::vector<std::string>{"QUARTE~1.TXT", "QUARTE~2.TXT", "QUARTE~3.TXT"}));
    std::vector<std::string> host;
    for (int i = 1; i <= 10; ++i) host.push_back("longname" + std::to_string(i) + ".txt");
    const auto names = names_for(host);
    ASSERT_EQ(names.size(), 10u);
    // longname1, longname10, longname2 ... in byte order; the tenth alias
    // gives up a character of its basis.
    EXPECT_EQ(names[0], "LONGNA~1.TXT");
    // The dot sorts before the digit 0, so longname1.txt comes first and longname10.txt second.
    // That leaves longname9.txt as the tenth.
    EXPECT_EQ(names[1], "LONGNA~2.TXT");
    // LONGN~10 fills the eight characters exactly. It sorts last because the tilde comes after the
    // letter A of LONGNA.
    EXPECT_EQ(names.back(), "LONGN~10.TXT");
    testing::TempDir dir(true);
    for (const auto& name : host) dir.write_file(name, name);
    EXPECT_EQ(
        dir.read_file(
            fs::path(dos_names::find(full_name("LONGNA~2.TXT")).host_path).filename().string()),
        "longname10.txt");
    EXPECT_EQ(fs::path(dos_names::find(full_name("LONGN~10.TXT")).host_path).filename(),
              "longname9.txt");
}

TEST(DosNames, EntryTypesFollowLinks) {
    testing::TempDir dir;
    dir.write_file("plain", "");
    dir.write_file("locked", "");
    fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::group_read);
    dir.write_file(".profile", "");
    fs::create_directory(dir / "sub");
    fs::create_directory_symlink(dir / "sub", dir / "linkdir");
    fs::create_symlink(dir / "plain", dir / "linkfile");
    // With no target to follow, this link counts as a system entry, like the pipe below.
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);

    struct Expected {
        std::string dos;
        Entry::Type type;
        bool read_only;
    } expected[] = {
        {"DANGLING", Entry::Type::system, false},     {"LINKDIR", Entry::Type::directory, false},
        {"LINKFILE", Entry::Type::file, false},       {"LOCKED", Entry::Type::file, true},
        {"PIPE", Entry::Type::system, false},         {"PLAIN", Entry::Type::file, false},
        {"PROFIL~1.PRO", Entry::Type::hidden, false}, {"SUB", Entry::Type::directory, false},
    };
    const auto entries = dos_names::list_directory(dir.path().string());
    // The loop pairs entries by position, so the counts must agree first. The eight entries also
    // show that list_directory leaves out . and .., which search_directory adds.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].dos_name, expected[i].dos);
        EXPECT_EQ(entries[i].type, expected[i].type) << expected[i].dos;
        EXPECT_EQ(entries[i].read_only, expected[i].read_only) << expected[i].dos;
    }
}

TEST(DosNames, CurrentDirectoryIsTheWorkingDirectoryInDosForm) {
    testing::TempDir dir(true);
    fs::create_directories(dir / "Old Letters" / "sub");
    fs::current_path(dir / "Old Letters" / "sub");
    const auto current = dos_names::current_directory('C');
    ASSERT_TRUE(current);
    EXPECT_TRUE(current->ends_with("\\OLDLET~1\\SUB")) << *current;
    const Lookup back = dos_names::find("C:\\" + *current);
    EXPECT_EQ(back.status, Lookup::Status::found);
    // Both sides are made canonical because the temporary path may itself run through links.
    EXPECT_EQ(fs::canonical(back.host_path), fs::canonical(fs::current_path()));

    EXPECT_FALSE(dos_names::current_directory('D'));
    fs::current_path("/");
    // The root gives an empty string, while a drive that doesn't exist gives no value at all.
    EXPECT_EQ(dos_names::current_directory('C'), "");
    EXPECT_EQ(dos_names::find("C:\\").host_path, "/");
    // Leaves the root again, since the working directory outlasts this test's steps.
    fs::current_path(dir.path());
}

TEST(DosNames, FindTellsWhatIsMissing) {
    testing::TempDir dir(true);
    dir.write_file("may.txt", "");
    dir.write_file("readme", "");
    fs::create_directory(dir / "sub");
    const std::string host = fs::current_path().string();
    // With last_missing just the final name is absent, and host_path tells where it would be made,
    // in lower case. With directory_missing an earlier part is absent or is a file, as in
    // MAY.TXT\X, and host_path isn't checked. Slashes separate parts as backslashes do, and one at
    // the end asks for the directory itself.
    struct Case {
        std::string full;
        Lookup::Status status;
        std::string host_path;
    } cases[] = {
        {full_name("MAY.TXT"), Lookup::Status::found, host + "/may.txt"},
        {full_name("SUB/MAY.TXT"), Lookup::Status::last_missing, host + "/sub/may.txt"},
        {full_name("NEW.TXT"), Lookup::Status::last_missing, host + "/new.txt"},
        {full_name("R\x82SUM\x82.TXT"), Lookup::Status::last_missing,
         host + "/r\xC3\xA9sum\xC3\xA9.txt"},
        {full_name("SUB\\"), Lookup::Status::found, host + "/sub"},
        {full_name("NONE\\X"), Lookup::Status::directory_missing, ""},
        {full_name("NONE\\"), Lookup::Status::directory_missing, ""},
        {full_name("MAY.TXT\\X"), Lookup::Status::directory_missing, ""},
        {"D:\\X", Lookup::Status::directory_missing, ""},
        // A dot with nothing after it adds no extension: MAY. is MAY.
        {full_name("README."), Lookup::Status::found, host + "/readme"},
        {full_name("MAY."), Lookup::Status::last_missing, host + "/may"},
        {full_name("SUB./X."), Lookup::Status::last_missing, host + "/sub/x"},
    };
    for (const auto& c : cases) {
        const Lookup found = dos_names::find(c.full);
        EXPECT_EQ(found.status, c.status) << c.full;
        if (c.status != Lookup::Status::directory_missing) {
            EXPECT_EQ(found.host_path, c.host_path) << c.full;
        }
    }
}

TEST(DosNames, ANameThatCaseTwinsShareIsAmbiguous) {
    testing::TempDir dir(true);
    dir.write_file("MAY.TXT", "upper");
    dir.write_file("may.txt", "lower");
    // Neither twin may keep the plain name, so both get aliases, and a search for the plain name
    // can't choose between them.
    EXPECT_EQ(names_for({"MAY.TXT", "may.txt"}),
              (std::vector<std::string>{"MAYTXT~1.TXT", "MAYTXT~2.TXT"}));
    EXPECT_EQ(dos_names::find(full_name("MAY.TXT")).status, Lookup::Status::ambiguous);
}

// While a hold lasts, every step sees the directory as its first look found
// it; once the last hold is gone, the next look sees what changed meanwhile.
TEST(DosNames, AHoldKeepsOneLookAtEachDirectoryUntilTheLastHoldGoes) {
    testing::TempDir dir(true);
    dir.write_file("old.txt", "");
    dos_names::AliasMemory memory;
    const std::string host = fs::current_path().string();
    const auto status = [&](const char* name) {
        return dos_names::find(full_name(name), memory).status;
    };
    {
        const dos_names::AliasMemory::Hold outer(memory);
        // This is the first look at the directory, and the hold keeps it. It must come before the
        // two changes below, or they would already be part of it.
        EXPECT_EQ(status("NEW.TXT"), Lookup::Status::last_missing);
        dir.write_file("new.txt", "");
        fs::remove(dir / "old.txt");
        {
            const dos_names::AliasMemory::Hold inner(memory);
            EXPECT_EQ(status("NEW.TXT"), Lookup::Status::last_missing);
        }
        // The inner hold has ended but the outer one lasts, so the deleted file is still found.
        EXPECT_EQ(status("OLD.TXT"), Lookup::Status::found);
        EXPECT_EQ(dos_names_of(dos_names::list_directory(host, memory)),
                  std::vector<std::string>{"OLD.TXT"});
    }
    EXPECT_EQ(status("NEW.TXT"), Lookup::Status::found);
    EXPECT_EQ(status("OLD.TXT"), Lookup::Status::last_missing);
    EXPECT_EQ(dos_names_of(dos_names::list_directory(host, memory)),
              std::vector<std::string>{"NEW.TXT"});
}

// Each DOS byte above 127 becomes its UTF-8 sequence: 0x82 is é, bytes C3 A9, and 0x9C is the
// pound sign, bytes C2 A3.
TEST(DosNames, NewHostNamesAreLowerCaseUtf8) {
    EXPECT_EQ(dos_names::new_host_name("ODD.TXT"), "odd.txt");
    EXPECT_EQ(dos_names::new_host_name("R\x82SUM\x82.TXT"), "r\xC3\xA9sum\xC3\xA9.txt");
    EXPECT_EQ(dos_names::new_host_name("\x9C_1"), "\xC2\xA3_1");
}

} // namespace
} // namespace foliator
