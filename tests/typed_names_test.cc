// The names a user types reach the file meant, or the pass stops with a
// report and leaves the directory as it was: a missing input is no empty
// success, a long host name typed in full opens its entry, and the program's
// own terminal is no file.
#include "runtime/lifecycle.h"
#include "support/dir_snapshot.h"
#include "support/program_on_fakes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace foliator {
namespace {

namespace fs = std::filesystem;
using testing::ProgramOnFakes;
using testing::Snapshot;
using testing::snapshot;

// A directory of long host names, case twins, a directory with a long
// name and a link to nothing; it is the current directory while it lives.
struct NamedFiles {
    testing::TempDir dir{true};

    NamedFiles() {
        for (const auto& [name, bytes] : Snapshot{
                 {"in.txt", "i1\fi2"},
                 {"lgpl21.txt", "l1\fl2"},
                 {"introduction", "n1\fn2"},
                 {"chapter-one", "c1\fc2"},
                 {"Read Me First", "r1\fr2"},
                 {"GNU General Public License v3.txt", "g1\fg2"},
                 {"tclUnixPort.h", "t1\ft2"},
                 {"a+b.txt", "p1\fp2"},
                 {"notes.txt", "lower"},
                 {"NOTES.TXT", "upper"},
             })
            dir.write_file(name, bytes);
        fs::create_directory(dir / "My Documents");
        dir.write_file("My Documents/Long Chapter.txt", "m1\fm2");
        fs::create_symlink("nowhere.txt", dir / "dangling");
    }
};

struct NameCase {
    const char* answers; // the three names, then the answer to the question
    const char* report;  // the report line without its address; "" for a split
    const char* address; // where the report stands
    Snapshot changed;    // what the pass makes or changes in the directory
};

constexpr const char* open_input = "0D2C:0103";
constexpr const char* open_odd = "0D2C:0118";
constexpr const char* open_even = "0D2C:012D";

TEST(TypedNames, EachNameReachesTheFileMeantOrChangesNothing) {
    const Snapshot split_in = {{"odd.txt", "i1\f"}, {"even.txt", "i2"}};
    const NameCase cases[] = {
        // A missing input is reported where it is opened, and nothing is made.
        {"lgpl2.txt\nodd.txt\neven.txt\nn", "File not found", open_input, {}},
        {"My Documents\\none.txt\nodd.txt\neven.txt\nn", "File not found", open_input, {}},
        {"dangling\nodd.txt\neven.txt\nn", "File not found", open_input, {}},
        {"introductions\nodd.txt\neven.txt\nn", "File not found", open_input, {}},
        {"nodir\\in.txt\nodd.txt\neven.txt\nn", "Path not found", open_input, {}},
        // Outputs are made as before, a long one cut to 8.3.
        {"in.txt\nodd.txt\neven.txt\nn", "", "", split_in},
        {"in.txt\nintroductions\neven.txt\nn",
         "",
         "",
         {{"introduc.tio", "i1\f"}, {"even.txt", "i2"}}},
        // A long host name typed in full, in any letter case, and with a drive
        // or separators.
        {"introduction\nodd.txt\neven.txt\nn", "", "", {{"odd.txt", "n1\f"}, {"even.txt", "n2"}}},
        {"INTRODUCTION\nodd.txt\neven.txt\nn", "", "", {{"odd.txt", "n1\f"}, {"even.txt", "n2"}}},
        {"C:introduction\nodd.txt\neven.txt\nn", "", "", {{"odd.txt", "n1\f"}, {"even.txt", "n2"}}},
        {"chapter-one\nodd.txt\neven.txt\nn", "", "", {{"odd.txt", "c1\f"}, {"even.txt", "c2"}}},
        {"Read Me First\nodd.txt\neven.txt\nn", "", "", {{"odd.txt", "r1\f"}, {"even.txt", "r2"}}},
        {"GNU General Public License v3.txt\nodd.txt\neven.txt\nn",
         "",
         "",
         {{"odd.txt", "g1\f"}, {"even.txt", "g2"}}},
        {"tclUnixPort.h\nodd.txt\neven.txt\nn", "", "", {{"odd.txt", "t1\f"}, {"even.txt", "t2"}}},
        {"a+b.txt\nodd.txt\neven.txt\nn", "", "", {{"odd.txt", "p1\f"}, {"even.txt", "p2"}}},
        {"My Documents\\Long Chapter.txt\nodd.txt\neven.txt\nn",
         "",
         "",
         {{"odd.txt", "m1\f"}, {"even.txt", "m2"}}},
        {"./my documents/../My Documents/LONG CHAPTER.TXT\nodd.txt\neven.txt\nn",
         "",
         "",
         {{"odd.txt", "m1\f"}, {"even.txt", "m2"}}},
        // The output names, folded to upper case, still find their entries.
        {"in.txt\nRead Me First\nMy Documents/Long Chapter.txt\nn",
         "",
         "",
         {{"Read Me First", "i1\f"}, {"My Documents/Long Chapter.txt", "i2"}}},
        // The drive keeps its meaning, case twins stay ambiguous, and a name
        // that no entry has meets the 8.3 rules.
        {"D:introduction\nodd.txt\neven.txt\nn", "Device unavailable", open_input, {}},
        {"Notes.txt\nodd.txt\neven.txt\nn", "Path/File access error", open_input, {}},
        {"in.txt\nnotes.txt\neven.txt\nn", "Path/File access error", open_odd, {}},
        {"abcdefghi.txt\nodd.txt\neven.txt\nn", "Bad file name", open_input, {}},
        // The program's own terminal is refused as the console devices are.
        {"/dev/tty\nodd.txt\neven.txt\nn", "Bad file mode", open_input, {}},
        {"in.txt\n\\DEV\\TTY\neven.txt\nn", "Bad file mode", open_odd, {}},
        {"in.txt\nodd.txt\nC:/dev/../dev/tty\nn", "Bad file mode", open_even, {{"odd.txt", ""}}},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.answers);
        NamedFiles files;
        const Snapshot before = snapshot(files.dir.path());
        ProgramOnFakes program;
        program.streams.input_console = false;
        program.streams.input = c.answers;
        const int status = program.run();
        if (*c.report) {
            EXPECT_EQ(status, exit_error);
            EXPECT_EQ(program.report_line(),
                      std::string(c.report) + " in module FOLIATOR at address " + c.address);
        } else {
            EXPECT_EQ(status, exit_normal) << program.report_line();
        }
        Snapshot expected = before;
        for (const auto& [name, bytes] : c.changed) expected[name] = bytes;
        EXPECT_EQ(snapshot(files.dir.path()), expected);
    }
}

} // namespace
} // namespace foliator
