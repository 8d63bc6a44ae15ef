// The address in an error report tells which step of the dialogue failed:
// every call of a pass carries its own location, and a step that fails
// reports its own, never its neighbour's.
#include "app/report_locations.h"
#include "runtime/file_names.h"
#include "support/file_size_limit.h"
#include "support/program_on_fakes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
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

std::string shown(std::uint16_t segment, const CallSite& site) {
    char text[10];
    std::snprintf(text, sizeof text, "%04X:%04X", unsigned{segment}, unsigned{site.offset});
    return text;
}

// The locations that the calls of one pass show, in the order they are made,
// for the input of two pages below: the dialogue's up to the first progress
// rows, then the router's for the two pages (a read, the first page's write,
// the rows redrawn after its form feed, the second page's write), then the
// dialogue's closing calls.
std::vector<std::pair<std::string, CallSite>> pass_sites() {
    std::vector<std::pair<std::string, CallSite>> sites;
    for (const CallSite& site : dialogue_sites) {
        if (site.offset == dialogue_sites[dialogue_call::close_input].offset) {
            for (router_site::Index call :
                 {router_site::read, router_site::write_odd, router_site::locate_output,
                  router_site::print_output_label, router_site::print_output_name,
                  router_site::locate_page, router_site::print_page_label, router_site::print_page,
                  router_site::write_even})
                sites.emplace_back(shown(router_segment, router_sites[call]), router_sites[call]);
        }
        sites.emplace_back(shown(dialogue_segment, site), site);
    }
    return sites;
}

std::string location_of(const std::string& report_line) {
    return report_line.size() < 9 ? "" : report_line.substr(report_line.size() - 9);
}

std::string call_at(const std::string& location) {
    for (const auto& [shown_as, site] : pass_sites())
        if (location == shown_as) return std::string(site.call);
    return "no call of a pass";
}

// No two calls share a location, so a report always tells them apart.
TEST(ReportLocations, EveryCallHasALocationOfItsOwn) {
    std::set<std::string> seen;
    for (const CallSite& site : dialogue_sites)
        EXPECT_TRUE(seen.insert(shown(dialogue_segment, site)).second) << site.call;
    for (const CallSite& site : router_sites)
        EXPECT_TRUE(seen.insert(shown(router_segment, site)).second) << site.call;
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
    for (const auto& [shown_as, site] : pass_sites())
        if (site.draws) expected.push_back(shown_as);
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
    const std::string low = shown(dialogue_segment, dialogue_sites[dialogue_call::tone_low]);
    const std::string high = shown(dialogue_segment, dialogue_sites[dialogue_call::tone_high]);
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
        {"input named again as the odd output", "in.txt\nin.txt\neven.txt\n", "one\ftwo", 0,
         "File already open in module FOLIATOR at address 0D2C:0118"},
        {"both outputs on one file", "in.txt\nodd.txt\n.\\ODD.TXT\n", "one\ftwo", 0,
         "File already open in module FOLIATOR at address 0D2C:012D"},
        // The byte that does not fit fails at its own write.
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
