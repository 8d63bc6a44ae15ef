// The address in an error report tells which step of the dialogue failed:
// every call of a pass carries its own location, and a step that fails
// reports its own, never its neighbour's.
#include "runtime/file_names.h"
#include "support/file_size_limit.h"
#include "support/program_on_fakes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace foliator {
namespace {

namespace fs = std::filesystem;
using testing::ProgramOnFakes;

// The calls of one pass in the order they are made, with the location each
// one reports. The router's calls after a form feed redraw the progress rows.
struct Site {
    const char* call;
    const char* location;
    bool draws = true; // changes the screen
};
constexpr Site pass_sites[] = {
    {"clear for the banner", "0D2C:0030"},
    {"banner line 1", "0D2C:0041"},
    {"banner line 2", "0D2C:0052"},
    {"banner listing", "0D2C:0063"},
    {"locate input prompt", "0D2C:0074"},
    {"input name", "0D2C:0085"},
    {"locate odd prompt", "0D2C:00A9"},
    {"odd name", "0D2C:00BA"},
    {"locate even prompt", "0D2C:00D6"},
    {"even name", "0D2C:00E7"},
    {"open input", "0D2C:0103", false},
    {"open odd", "0D2C:0118", false},
    {"open even", "0D2C:012D", false},
    {"clear for progress", "0D2C:0142"},
    {"locate Processing", "0D2C:0153"},
    {"Processing", "0D2C:0164"},
    {"input name shown", "0D2C:0175"},
    {"locate Output file", "0D2C:0186"},
    {"Output file=", "0D2C:0197"},
    {"odd name shown", "0D2C:01A8"},
    {"locate Writing page", "0D2C:01B9"},
    {"Writing page #", "0D2C:01CA"},
    {"page 1", "0D2C:01DB"},
    {"router: read", "0E51:0012", false},
    {"router: write odd", "0E51:0041", false},
    {"router: locate Output file", "0E51:0087"},
    {"router: Output file=", "0E51:0094"},
    {"router: output name", "0E51:00A8"},
    {"router: locate Writing page", "0E51:00B9"},
    {"router: Writing page #", "0E51:00C6"},
    {"router: page number", "0E51:00D3"},
    {"router: write even", "0E51:0054", false},
    {"close input", "0D2C:01F9", false},
    {"close odd", "0D2C:020A", false},
    {"close even", "0D2C:021B", false},
    {"clear for the closing listing", "0D2C:022C"},
    {"closing listing", "0D2C:023D"},
    {"800 Hz", "0D2C:0258", false},
    {"1200 Hz", "0D2C:0271", false},
    {"locate question", "0D2C:028A"},
    {"question", "0D2C:029B"},
    {"answer", "0D2C:02AC"},
};

std::string location_of(const std::string& report_line) {
    return report_line.size() < 9 ? "" : report_line.substr(report_line.size() - 9);
}

const char* call_at(const std::string& location) {
    for (const Site& site : pass_sites)
        if (location == site.location) return site.call;
    return "no call of a pass";
}

// A pass that answers its three prompts from a redirected input and splits
// two pages, so that the router redraws the progress rows once.
struct LocationFixture : ::testing::Test {
    testing::TempDir dir{true};

    void prepare(ProgramOnFakes& program) const {
        // Each run lists the same directory as the first.
        fs::remove(dir / "odd.txt");
        fs::remove(dir / "even.txt");
        dir.write_file("in.txt", "one\ftwo");
        program.streams.input_console = false;
        program.streams.input = "in.txt\nodd.txt\neven.txt\n";
    }
};

// Every call that draws on the screen is made to fail in turn through the
// view, and every note through the audio side; the reports, in the order of
// the calls, name each call once and in its place.
TEST_F(LocationFixture, EveryCallOfAPassHasALocationOfItsOwn) {
    int events = 0;
    {
        ProgramOnFakes clean;
        prepare(clean);
        ASSERT_EQ(clean.run(), exit_normal) << clean.report_line();
        events = clean.view.events;
    }
    std::vector<std::string> drawing; // distinct locations, in the order of the calls
    int failures = 0;
    for (int fail_at = 1;; ++fail_at) {
        ProgramOnFakes program;
        prepare(program);
        program.view.fail_at = fail_at;
        program.view.failure = err::device_fault;
        const int status = program.run();
        const std::string report = program.report_line();
        if (report.empty()) break;
        ++failures;
        ASSERT_EQ(status, exit_error);
        ASSERT_TRUE(report.starts_with("Device fault in module FOLIATOR at address ")) << report;
        const std::string location = location_of(report);
        // The start steps draw before the first call of the dialogue.
        if (location == "0000:0000") continue;
        if (drawing.empty() || drawing.back() != location) drawing.push_back(location);
    }
    EXPECT_EQ(failures, events) << "a change of the screen that no report followed";

    std::vector<std::string> expected;
    for (const Site& site : pass_sites)
        if (site.draws) expected.push_back(site.location);
    const auto [wrong, want] =
        std::mismatch(drawing.begin(), drawing.end(), expected.begin(), expected.end());
    EXPECT_TRUE(wrong == drawing.end() && want == expected.end())
        << "first difference: " << (want == expected.end() ? "nothing" : call_at(*want))
        << " expected, " << (wrong == drawing.end() ? "nothing" : call_at(*wrong)) << " reported";
    EXPECT_EQ(drawing, expected);

    std::vector<std::string> notes;
    for (int refuse = 1; refuse <= 10; ++refuse) {
        ProgramOnFakes program;
        prepare(program);
        program.audio.refuse_start = refuse;
        program.audio.refusal = err::device_fault;
        EXPECT_EQ(program.run(), exit_error);
        notes.push_back(location_of(program.report_line()));
    }
    const std::string low = "0D2C:0258", high = "0D2C:0271";
    EXPECT_EQ(notes,
              std::vector<std::string>({low, high, low, high, low, high, low, high, low, high}));
}

// A step that really fails: a bad name, a failing file, a listing that finds
// nothing to list, or a redirected input that ends under a prompt.
struct Failure {
    const char* step;
    const char* names;               // the lines of the redirected input
    const char* input;               // the input file's bytes
    std::size_t file_size_limit = 0; // 0: none
    const char* report;              // the whole report line
};

TEST_F(LocationFixture, EachFailingStepReportsItsOwnLocation) {
    const Failure failures[] = {
        {"input past end at the input prompt", "", "", 0,
         "Input past end of file in module FOLIATOR at address 0D2C:0085"},
        {"input past end at the odd prompt", "in.txt\n", "", 0,
         "Input past end of file in module FOLIATOR at address 0D2C:00BA"},
        {"input past end at the even prompt", "in.txt\nodd.txt\n", "", 0,
         "Input past end of file in module FOLIATOR at address 0D2C:00E7"},
        // The report that the README shows.
        {"missing directory in the input name", "nodir\\in.txt\nodd.txt\neven.txt\n", "", 0,
         "Path not found in module FOLIATOR at address 0D2C:0103"},
        {"empty odd name", "in.txt\n\neven.txt\n", "", 0,
         "Bad file name or number in module FOLIATOR at address 0D2C:0118"},
        {"wildcard in the even name", "in.txt\nodd.txt\neven*.txt\n", "", 0,
         "Bad file name in module FOLIATOR at address 0D2C:012D"},
        {"odd output that takes no byte", "in.txt\n\\dev\\full\neven.txt\n", "one\ftwo", 0,
         "Device I/O error in module FOLIATOR at address 0E51:0041"},
        {"even output that takes no byte", "in.txt\nodd.txt\n\\dev\\full\n", "one\ftwo", 0,
         "Device I/O error in module FOLIATOR at address 0E51:0054"},
        // The byte that does not fit fails at its own write, cached or not.
        {"input that is also the odd output, disk full", "in.txt\nin.txt\neven.txt\n",
         "0123456789abcdefghij", 10, "Disk full in module FOLIATOR at address 0E51:0041"},
        {"odd output, disk full", "in.txt\nodd.txt\neven.txt\n", "0123456789abcdefghij", 10,
         "Disk full in module FOLIATOR at address 0E51:0041"},
        {"even output, disk full", "in.txt\nodd.txt\neven.txt\n", "1\f0123456789abcdefghij", 10,
         "Disk full in module FOLIATOR at address 0E51:0054"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.step);
        ProgramOnFakes program;
        prepare(program);
        dir.write_file("in.txt", f.input);
        program.streams.input = f.names;
        int status;
        {
            std::optional<testing::FileSizeLimit> limit;
            if (f.file_size_limit) limit.emplace(f.file_size_limit);
            status = program.run();
        }
        EXPECT_EQ(status, exit_error);
        EXPECT_EQ(program.report_line(), f.report)
            << "reported at " << call_at(location_of(program.report_line()));
    }
}

// Descriptors of this process open on a pseudo-terminal's master side.
std::set<int> master_descriptors() {
    std::set<int> found;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target.filename() == "ptmx") found.insert(std::stoi(entry.path().filename()));
    }
    return found;
}

// The input is a new pseudo-terminal's master side. Once the progress screen
// shows, its other side opens and hangs up, so the router's first read fails.
TEST_F(LocationFixture, AnInputThatCannotBeReadFailsAtTheRoutersRead) {
    const std::set<int> before = master_descriptors();
    ProgramOnFakes program;
    prepare(program);
    program.streams.input = "\\dev\\ptmx\nodd.txt\neven.txt\n";
    bool hung_up = false;
    program.view.on_change = [&](const ScreenFrame& frame) {
        if (hung_up || testing::row_text(frame, 8).find("Processing") == std::string::npos) return;
        hung_up = true;
        for (int master : master_descriptors()) {
            if (before.count(master) || unlockpt(master) != 0) continue;
            ::close(::open(ptsname(master), O_RDWR | O_NOCTTY));
        }
    };
    EXPECT_EQ(program.run(), exit_error);
    EXPECT_TRUE(hung_up);
    EXPECT_EQ(program.report_line(), "Device I/O error in module FOLIATOR at address 0E51:0012");
}

// The current directory goes away: before the pass, the banner's listing
// fails; after the names have been read, the closing one.
TEST_F(LocationFixture, EachListingReportsItsOwnLocation) {
    dir.write_file("in.txt", "one\ftwo");
    const std::string here = resolve_file_name("").full_name;
    fs::create_directory(dir / "gone");
    fs::current_path(dir / "gone");
    {
        ProgramOnFakes program;
        prepare(program);
        fs::remove(dir / "gone");
        EXPECT_EQ(program.run(), exit_error);
        EXPECT_EQ(location_of(program.report_line()), "0D2C:0063") << program.report_line();
    }
    fs::create_directory(dir / "gone");
    fs::current_path(dir / "gone");
    {
        ProgramOnFakes program;
        prepare(program);
        program.streams.input = here + "IN.TXT\n" + here + "ODD.TXT\n" + here + "EVEN.TXT\n";
        program.streams.after_last_byte = [&] { fs::remove(dir / "gone"); };
        EXPECT_EQ(program.run(), exit_error);
        EXPECT_EQ(location_of(program.report_line()), "0D2C:023D") << program.report_line();
        EXPECT_EQ(dir.read_file("odd.txt"), "one\f");
    }
}

} // namespace
} // namespace foliator
