// The dialogue on fakes, without a terminal and without waiting for its
// signal: a whole pass from the banner to the question, Y, and QUIT.
#include "runtime/lifecycle.h"
#include "support/program_on_fakes.h"
#include "support/temp_dir.h"
#include "support/test_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace foliator {
namespace {

namespace fs = std::filesystem;
using testing::padded;
using testing::ProgramOnFakes;
using testing::row_text;
using testing::Sound;

bool shows(const ScreenFrame& frame, int row, std::string_view text) {
    return row_text(frame, row).find(text) != std::string::npos;
}

struct MainLoopFixture : ::testing::Test {
    testing::TempDir dir{true};
    ProgramOnFakes program;
    // The screen as it stood at three moments of the first pass: all three
    // names typed, the split done, the question waiting for its key.
    std::optional<ScreenFrame> names_asked, last_progress, question_asked;

    MainLoopFixture() {
        program.view.on_change = [this](const ScreenFrame& frame) {
            if (!names_asked && shows(frame, 24, "Even Page output file name:? even.txt"))
                names_asked = frame;
            if (!question_asked && shows(frame, 8, "Processing ")) last_progress = frame;
            if (shows(frame, 10, "Process another file? (Y/N) ")) question_asked = frame;
        };
    }
};

TEST_F(MainLoopFixture, APassFromBannerToQuestionThenYAndQuit) {
    dir.write_file("in.txt", "page one\fpage two\fpage three");
    program.keys.type("in.txt\rodd.txt\reven.txt\ry");
    program.keys.type("quit\r");
    ASSERT_EQ(program.run(), exit_normal) << program.report_line();

    EXPECT_EQ(dir.read_file("odd.txt"), "page one\fpage three");
    EXPECT_EQ(dir.read_file("even.txt"), "page two\f");
    // The signal of the first pass, and none after QUIT: five pairs of 800 Hz
    // for 2 ticks and 1200 Hz for 4 ticks, in playback periods.
    std::vector<Sound> signal;
    for (int pair = 0; pair < 5; ++pair) signal.insert(signal.end(), {{1491, 66}, {994, 132}});
    EXPECT_EQ(program.audio.sounds, signal);

    const std::string banner_1 =
        padded("             FOLIATOR v1.0  By the FOLIATOR developers (2026)");
    const std::string banner_2 =
        padded("             Help: type foliator --help or read man foliator.");
    ASSERT_TRUE(names_asked);
    EXPECT_EQ(row_text(*names_asked, 1), banner_1);
    EXPECT_EQ(row_text(*names_asked, 2), banner_2);
    EXPECT_EQ(row_text(*names_asked, 20), padded("Input filename: (enter QUIT to exit)? in.txt"));
    EXPECT_EQ(row_text(*names_asked, 23), padded("         Odd Page output file name:? odd.txt"));
    EXPECT_EQ(row_text(*names_asked, 24), padded("        Even Page output file name:? even.txt"));

    // After the last form feed: page 3, an odd page. The odd name is printed
    // over the longer even name, whose last letter stays.
    ASSERT_TRUE(last_progress);
    EXPECT_EQ(row_text(*last_progress, 8), padded(std::string(24, ' ') + "Processing in.txt"));
    EXPECT_EQ(row_text(*last_progress, 10), padded(std::string(24, ' ') + "Output file= ODD.TXTT"));
    EXPECT_EQ(row_text(*last_progress, 11), padded(std::string(21, ' ') + "Writing page #  3"));
    EXPECT_EQ(row_text(*last_progress, 1), padded(""));

    // The closing listing from row 1, now with both outputs, and the question
    // over row 10 with the cursor shown after it.
    ASSERT_TRUE(question_asked);
    const std::string listing = row_text(*question_asked, 2) + row_text(*question_asked, 3);
    for (const char* entry : {"EVEN    .TXT", "IN      .TXT", "ODD     .TXT"})
        EXPECT_NE(listing.find(entry), std::string::npos) << entry << " in " << listing;
    EXPECT_EQ(row_text(*question_asked, 10),
              padded(std::string(14, ' ') + "Process another file? (Y/N) "));
    EXPECT_EQ(question_asked->cursor_row, 10);
    EXPECT_EQ(question_asked->cursor_column, 43);
    EXPECT_TRUE(question_asked->cursor_shown);

    // Y began a second pass on a cleared screen with the banner and a fresh
    // listing; QUIT ended it where it was typed, and nothing more was opened.
    EXPECT_EQ(program.row(1), banner_1);
    EXPECT_EQ(program.row(2), banner_2);
    EXPECT_NE((program.row(4) + program.row(5)).find("ODD     .TXT"), std::string::npos);
    EXPECT_EQ(program.row(20), padded("Input filename: (enter QUIT to exit)? quit"));
    EXPECT_EQ(program.row(23), padded(""));
    EXPECT_TRUE(program.keys.keys.empty());
    EXPECT_TRUE(program.channels.open_numbers().empty());
}

} // namespace
} // namespace foliator
