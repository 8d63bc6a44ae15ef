// One file in two roles of a split: whichever way two of the three names lead
// to one regular file (the same name, another spelling, an alias, a link, a
// bind mount, a descriptor of the process, a missing file named twice), the
// later open is refused with "File already open" before any byte moves, in
// the dialogue, in batch use and on the command line; the directory stays as
// it was, the input above all. Devices stay shared.
#include "runtime/lifecycle.h"
#include "support/detached_program.h"
#include "support/dir_snapshot.h"
#include "support/own_mounts.h"
#include "support/program_on_fakes.h"
#include "support/program_session.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace foliator {
namespace {

namespace fs = std::filesystem;
using testing::ProgramOnFakes;
using testing::Snapshot;
using testing::snapshot;

std::string differences(const Snapshot& found, const Snapshot& expected) {
    std::string out;
    for (const auto& [name, bytes] : expected) {
        const auto at = found.find(name);
        if (at == found.end())
            out += " " + name + " is gone;";
        else if (at->second != bytes)
            out += " " + name + " differs (" + std::to_string(at->second.size()) + " bytes, " +
                   std::to_string(bytes.size()) + " expected);";
    }
    for (const auto& [name, bytes] : found)
        if (!expected.contains(name)) out += " " + name + " was made;";
    return out;
}

// The directory every row starts from, the current directory while it lives:
// an input of four pages, older outputs longer than their new pages, and
// another name for each that a row may use.
struct RoleFiles {
    testing::TempDir dir{true};
    RoleFiles() {
        dir.write_file("a.txt", "p1\fp2\fp3\fp4");
        dir.write_file("Long Input Name.txt", "l1\fl2\fl3");
        dir.write_file("o.txt", "OLD ODD PAGES, LONGER THAN THE NEW ONES");
        dir.write_file("e.txt", "OLD EVEN PAGES, LONGER THAN THE NEW ONES");
        fs::create_hard_link(dir / "o.txt", dir / "hard.txt");
        fs::create_symlink("a.txt", dir / "sym.txt");
        fs::create_symlink("new.txt", dir / "dangling");
        fs::create_directory(dir / "sub");
        fs::create_directory(dir / "mnt");
        dir.write_file("sub/in.txt", "s1\fs2");
    }
};

// Which open a row's names make fail, if any.
enum class Refused { none, odd, even };

struct Row {
    const char* way;
    // The names as the dialogue takes them and as the shell gives them; a
    // null command-line input leaves the command line out (DOS aliases).
    const char* typed[3];
    const char* command_line[3];
    Refused refused;
    Snapshot made = {}; // what the row leaves besides the directory as it was
    // Done before the run, in the process that runs it; false skips the row.
    std::function<bool()> prepare = [] { return true; };
};

constexpr const char* report_at_odd = "File already open in module FOLIATOR at address 0D2C:0118";
constexpr const char* report_at_even = "File already open in module FOLIATOR at address 0D2C:012D";

// What the dialogue or batch use did wrong with `row`, "" for nothing.
std::string dialogue_faults(const Row& row, bool batch) {
    const Snapshot before = snapshot(fs::current_path());
    ProgramOnFakes program;
    const std::string names =
        std::string(row.typed[0]) + "\r" + row.typed[1] + "\r" + row.typed[2] + "\r";
    if (batch) {
        program.streams.input_console = false;
        program.streams.input = names + "n";
    } else {
        program.keys.type(names);
        program.keys.type("n");
        program.keys.after_discard.push_back(Key::character(' '));
    }
    const int status = program.run();
    std::string faults;
    const char* report = row.refused == Refused::odd    ? report_at_odd
                         : row.refused == Refused::even ? report_at_even
                                                        : "";
    if (row.refused == Refused::none) {
        if (status != exit_normal) faults += " status " + std::to_string(status) + ";";
        if (!program.report_line().empty()) faults += " reported " + program.report_line() + ";";
        return faults;
    }
    if (status != exit_error) faults += " status " + std::to_string(status) + ";";
    if (program.report_line() != report) faults += " reported '" + program.report_line() + "';";
    Snapshot expected = before;
    for (const auto& [name, bytes] : row.made) expected[name] = bytes;
    return faults + differences(snapshot(fs::current_path()), expected);
}

std::string command_line_faults(const Row& row) {
    if (!row.command_line[0]) return "";
    const Snapshot before = snapshot(fs::current_path());
    testing::DetachedProgram program(
        {row.command_line[0], row.command_line[1], row.command_line[2]}, {});
    program.close_input();
    const testing::Finished end = program.finish();
    std::string faults;
    if (row.refused == Refused::none) {
        if (end.status != 0) faults += " status " + std::to_string(end.status) + ";";
        if (!end.err.empty()) faults += " said " + end.err;
        return faults;
    }
    const std::string later = row.command_line[row.refused == Refused::odd ? 1 : 2];
    if (end.status != 1) faults += " status " + std::to_string(end.status) + ";";
    if (end.err != "foliator: " + later + ": File already open\n") faults += " said " + end.err;
    Snapshot expected = before;
    for (const auto& [name, bytes] : row.made) expected[name] = bytes;
    return faults + differences(snapshot(fs::current_path()), expected);
}

using FrontEnd = std::function<std::string(const Row&)>;

// Runs the row in a directory of its own; nothing when it had to be skipped.
std::optional<std::string> run_row(const Row& row, const FrontEnd& front_end) {
    RoleFiles files;
    if (!row.prepare()) return std::nullopt;
    return front_end(row);
}

// A bind mount needs mounts of its own, in a child process; nothing where
// the host allows none.
std::optional<std::string> run_row_mounted(const Row& row, const FrontEnd& front_end) {
    return testing::in_own_mounts([&]() -> std::optional<std::string> {
        RoleFiles files;
        if (mount((files.dir / "sub").c_str(), (files.dir / "mnt").c_str(), nullptr, MS_BIND,
                  nullptr) != 0)
            return std::nullopt;
        const std::string faults = front_end(row);
        umount2((files.dir / "mnt").c_str(), MNT_DETACH);
        return faults;
    });
}

// A descriptor of the running process on the input, for /proc/self/fd/N;
// the command line inherits it.
int held_input = -1;
std::string held_input_path;

std::vector<Row> rows() {
    std::vector<Row> table = {
        {"the same name", {"a.txt", "a.txt", "e.txt"}, {"a.txt", "a.txt", "e.txt"}, Refused::odd},
        {"another spelling",
         {"a.txt", "o.txt", "./SUB/../A.TXT"},
         {"a.txt", "o.txt", "./sub/../a.txt"},
         Refused::even},
        {"a DOS alias of a long name",
         {"Long Input Name.txt", "LONGIN~1.TXT", "e.txt"},
         {nullptr, nullptr, nullptr},
         Refused::odd},
        {"a hard link between the outputs",
         {"a.txt", "o.txt", "hard.txt"},
         {"a.txt", "o.txt", "hard.txt"},
         Refused::even},
        {"a symbolic link to the input",
         {"a.txt", "sym.txt", "e.txt"},
         {"a.txt", "sym.txt", "e.txt"},
         Refused::odd},
        {"a missing file named twice",
         {"a.txt", "new.txt", "new.txt"},
         {"a.txt", "new.txt", "new.txt"},
         Refused::even,
         {{"new.txt", ""}}},
        {"a link to nothing and its target",
         {"a.txt", "dangling", "new.txt"},
         {"a.txt", "dangling", "new.txt"},
         Refused::even,
         {{"new.txt", ""}}},
        {"a bind mount",
         {"sub/in.txt", "o.txt", "mnt/in.txt"},
         {"sub/in.txt", "o.txt", "mnt/in.txt"},
         Refused::even},
        {"a descriptor of the process",
         {"a.txt", held_input_path.c_str(), "e.txt"},
         {"a.txt", held_input_path.c_str(), "e.txt"},
         Refused::odd},
        {"the null device as both outputs",
         {"a.txt", "\\DEV\\NULL", "\\DEV\\NULL"},
         {"a.txt", "/dev/null", "/dev/null"},
         Refused::none},
    };
    table[8].prepare = [] {
        const int fd = open("a.txt", O_RDONLY); // inherited by the command line
        return fd >= 0 && dup2(fd, held_input) == held_input && close(fd) == 0;
    };
    return table;
}

void check_every_row(const FrontEnd& front_end) {
    held_input = 37;
    held_input_path = "/proc/self/fd/" + std::to_string(held_input);
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.way);
        const bool mounted = std::string(row.way) == "a bind mount";
        const std::optional<std::string> faults =
            mounted ? run_row_mounted(row, front_end) : run_row(row, front_end);
        close(held_input);
        if (!faults) {
            std::printf("skipped: %s (no mounts of our own here)\n", row.way);
            continue;
        }
        EXPECT_EQ(*faults, "");
    }
}

TEST(FileRoles, TheDialogueRefusesOneFileInTwoRoles) {
    check_every_row([](const Row& row) { return dialogue_faults(row, false); });
}

TEST(FileRoles, BatchUseRefusesOneFileInTwoRoles) {
    check_every_row([](const Row& row) { return dialogue_faults(row, true); });
}

TEST(FileRoles, TheCommandLineRefusesOneFileInTwoRoles) { check_every_row(command_line_faults); }

} // namespace
} // namespace foliator

namespace foliator {
namespace {

// Batch use's own answers and log are files in a role too: a split that took
// either as one of its three would read or write over what it is reading or
// writing itself.
TEST(FileRoles, BatchUseRefusesItsOwnAnswersAndLog) {
    struct Case {
        const char* way;
        const char* answers;
    } cases[] = {
        {"the log as the odd output", "a.txt\nlog.txt\ne.txt\nn"},
        {"the log as the input", "log.txt\no.txt\ne.txt\nn"},
        {"the answers as the even output", "a.txt\no.txt\nanswers.txt\nn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        testing::TempDir dir;
        dir.write_file("a.txt", "p1\fp2\fp3\fp4");
        dir.write_file("answers.txt", c.answers);
        testing::PtyOptions options = testing::program_in(dir);
        options.stdin_file = (dir / "answers.txt").string();
        options.stdout_file = (dir / "log.txt").string();
        testing::PtyProgram program(options);
        EXPECT_EQ(program.wait_exit(testing::pass_wait), exit_error);
        const std::string log = dir.read_file("log.txt");
        EXPECT_NE(log.find("File already open in module FOLIATOR"), std::string::npos) << log;
        EXPECT_EQ(dir.read_file("a.txt"), "p1\fp2\fp3\fp4");
        EXPECT_EQ(dir.read_file("answers.txt"), c.answers);
        EXPECT_FALSE(fs::exists(dir / "e.txt"));
    }
}

} // namespace
} // namespace foliator
