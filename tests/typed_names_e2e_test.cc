// Names typed at the real program's prompts: a mistyped input, a long host
// name typed in full, and the program's own terminal named as a file.
#include "support/latin1_locale.h"
#include "support/program_session.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

namespace foliator {
namespace {

using namespace testing;
namespace fs = std::filesystem;

std::set<std::string> entries_of(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    return names;
}

// The report line above the key wait, once the key wait shows.
std::string report_of(PtyProgram& program) {
    if (!program.wait_for([](const PtyProgram& p) { return key_wait_row(p) != 0; })) return "";
    return program.row_trimmed(key_wait_row(program) - 2);
}

TEST(TypedNamesE2e, AMistypedInputIsReportedAndNothingIsMade) {
    TempDir dir;
    dir.write_file("lgpl21.txt", "one\ftwo");
    PtyProgram program(program_in(dir));
    type_names(program, "lgpl2.txt", "lgpl.odd", "lgpl.evn");
    EXPECT_EQ(report_of(program), "File not found in module FOLIATOR at address 0D2C:0103");
    press_after_pause(program, "k");
    EXPECT_EQ(program.wait_exit(), 1);
    EXPECT_EQ(entries_of(dir), std::set<std::string>{"lgpl21.txt"});
}

TEST(TypedNamesE2e, ALongNameTypedInFullIsSplit) {
    TempDir dir;
    dir.write_file("GNU General Public License v3.txt", "one\ftwo\fthree");
    dir.write_file("Read Me First", "an old and longer text");
    PtyProgram program(program_in(dir));
    type_names(program, "gnu general public license V3.TXT", "Read Me First", "even");
    ASSERT_TRUE(program.wait_for_text(10, "Process another file?", pass_wait));
    program.send("n");
    EXPECT_EQ(program.wait_exit(end_wait), 0);
    EXPECT_EQ(dir.read_file("Read Me First"), "one\fthree");
    EXPECT_EQ(dir.read_file("even"), "two\f");
    EXPECT_EQ(entries_of(dir), (std::set<std::string>{"GNU General Public License v3.txt",
                                                      "Read Me First", "even"}));
}

// Typed as any of the three names, by /dev/tty or by its own path, the
// terminal is refused and the keys still end the program.
TEST(TypedNamesE2e, TheTerminalIsNoFile) {
    struct Case {
        bool own_path; // the terminal's /dev/pts path, else /dev/tty
        int prompt;    // 1 input, 2 odd, 3 even
        const char* report;
    } cases[] = {
        {false, 1, "Bad file mode in module FOLIATOR at address 0D2C:0103"},
        {true, 2, "Bad file mode in module FOLIATOR at address 0D2C:0118"},
        {true, 3, "Bad file mode in module FOLIATOR at address 0D2C:012D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        TempDir dir;
        dir.write_file("in.txt", "page\f");
        PtyProgram program(program_in(dir));
        const std::string terminal = c.own_path ? program.terminal_name() : "/dev/tty";
        type_names(program, c.prompt == 1 ? terminal : "in.txt", c.prompt == 2 ? terminal : "o",
                   c.prompt == 3 ? terminal : "e");
        EXPECT_EQ(report_of(program), c.report);
        press_after_pause(program, "k");
        EXPECT_EQ(program.wait_exit(), 1);
    }
}

// With every standard stream redirected, the terminal is still known as the
// program's own: it is the controlling one.
TEST(TypedNamesE2e, TheControllingTerminalIsNoFileInBatchUse) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "answers").c_str(), 0600), 0);
    PtyOptions options = program_in(dir);
    options.stdin_file = (dir / "answers").string();
    options.stdout_file = (dir / "log").string();
    options.stderr_file = (dir / "errors").string();
    PtyProgram program(options);
    const std::string answers = program.terminal_name() + "\no\ne\n";
    const int feed = open((dir / "answers").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    ASSERT_EQ(write(feed, answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    close(feed);
    EXPECT_EQ(program.wait_exit(pass_wait), 1);
    EXPECT_NE(dir.read_file("log").find("Bad file mode in module FOLIATOR at address 0D2C:0103"),
              std::string::npos)
        << dir.read_file("log");
    EXPECT_EQ(entries_of(dir), (std::set<std::string>{"answers", "errors", "log"}));
}

// In an ISO-8859-1 terminal the listing shows the name in the terminal's own
// characters, and the name typed back the same way opens the file.
TEST(TypedNamesE2e, ALatin1TerminalShowsNamesThatTypeBack) {
    if (latin1_locale_path().empty()) GTEST_SKIP() << "localedef cannot build " << latin1_locale;
    TempDir dir;
    dir.write_file("caf\xC3\xA9.txt", "one\ftwo");
    PtyOptions options = program_in(dir);
    for (const std::string& entry : latin1_environment()) options.extra_env.push_back(entry);
    PtyProgram program(options);
    ASSERT_TRUE(program.wait_for_text(20, "Input filename"));
    EXPECT_NE(program.output().find("CAF\xE9"), std::string::npos);
    type_names(program, "caf\xE9.txt", "o", "e");
    ASSERT_TRUE(program.wait_for_text(10, "Process another file?", pass_wait));
    program.send("n");
    EXPECT_EQ(program.wait_exit(end_wait), 0);
    EXPECT_EQ(dir.read_file("o"), "one\f");
    EXPECT_EQ(dir.read_file("e"), "two");
}

// Answers in UTF-8 name the file as typed ones do; a code page byte that
// forms no UTF-8 character still stands for itself (\202 is e acute). A
// character that code page 437 lacks (the euro sign, a note) names the host
// entry of that name, in any letter case, and no other: none is a bad name.
TEST(TypedNamesE2e, BatchAnswersNameTheFileMeant) {
    const std::string resume = "r\xC3\xA9sum\xC3\xA9.txt";
    const std::string euro = "x\xE2\x82\xACy.txt";
    const std::string note = "\xE2\x99\xAA notes.odd";
    struct Case {
        std::string answers;
        int status;
        std::string report; // the log's last line, when the pass fails
        std::set<std::string> made;
    } cases[] = {
        {resume + "\nr.odd\nr.evn\nn", 0, "", {"r.odd", "r.evn"}},
        {"r\202sum\202.txt\nr.odd\nr.evn\nn", 0, "", {"r.odd", "r.evn"}},
        {euro + "\nr.odd\nr.evn\nn", 0, "", {"r.odd", "r.evn"}},
        {"X\xE2\x82\xACY.TXT\nr.odd\nr.evn\nn", 0, "", {"r.odd", "r.evn"}},
        {resume + "\n" + note + "\nr.evn\nn", 0, "", {"r.evn"}},
        {"x\xE2\x82\xACz.txt\nr.odd\nr.evn\nn",
         1,
         "Bad file name in module FOLIATOR at address 0D2C:0103",
         {}},
        {resume + "\nnew\xE2\x82\xAC.odd\nr.evn\nn",
         1,
         "Bad file name in module FOLIATOR at address 0D2C:0118",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers);
        TempDir dir;
        dir.write_file(resume, "one\ftwo");
        dir.write_file(euro, "one\ftwo");
        dir.write_file(note, "old");
        dir.write_file("answers", c.answers);
        PtyOptions options = program_in(dir);
        options.stdin_file = (dir / "answers").string();
        options.stdout_file = (dir / "log").string();
        PtyProgram program(options);
        EXPECT_EQ(program.wait_exit(pass_wait), c.status) << dir.read_file("log");
        std::set<std::string> expected = {resume, euro, note, "answers", "log"};
        expected.insert(c.made.begin(), c.made.end());
        EXPECT_EQ(entries_of(dir), expected);
        if (c.status == 0) {
            const std::string odd = c.made.contains("r.odd") ? "r.odd" : note;
            EXPECT_EQ(dir.read_file(odd), "one\f");
            EXPECT_EQ(dir.read_file("r.evn"), "two");
        } else {
            EXPECT_NE(dir.read_file("log").find(c.report), std::string::npos)
                << dir.read_file("log");
        }
    }
}

} // namespace
} // namespace foliator
