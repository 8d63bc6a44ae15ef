// The terminal shows what the program does while it does it: during the
// split, the tones' pacing and waits that outlast a resize or a stop.
#include "support/alsa_home.h"
#include "support/program_session.h"
#include "support/pty_harness.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace foliator {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// A sound device that takes its samples at half their pace: ALSA's capture
// goes into a FIFO that a thread of the test reads slowly.
class SlowSoundDevice {
public:
    SlowSoundDevice() {
        mkfifo((dir_ / "sound").c_str(), 0600);
        fd_ = open((dir_ / "sound").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        reader_ = std::jthread([this](std::stop_token stop) {
            char bytes[2'400]; // 25 ms of 16-bit samples at 48 kHz, every 50 ms
            while (!stop.stop_requested()) {
                pollfd ready{fd_, POLLIN, 0};
                if (poll(&ready, 1, 50) == 1 && read(fd_, bytes, sizeof bytes) >= 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~SlowSoundDevice() {
        reader_.request_stop();
        reader_.join();
        close(fd_);
    }
    const AlsaHome& home() const { return home_; }

private:
    TempDir dir_;
    AlsaHome home_{dir_ / "sound"};
    int fd_ = -1;
    std::jthread reader_;
};

bool question_shown(const PtyProgram& p) {
    return p.row(10).find("Process another file? (Y/N)") != std::string::npos;
}

// The closing listing drawn to its last row ("Bytes free"), with the
// question not there yet: the signal sounds. A slow machine may draw the
// listing in more than one picture; only the whole one counts.
bool listing_alone(const PtyProgram& p) {
    if (!p.row(1).starts_with("C:\\") || question_shown(p)) return false;
    for (int row = 2; row <= 25; ++row)
        if (p.row(row).find("Bytes free") != std::string::npos) return true;
    return false;
}

TEST(LiveScreen, ClosingListingStandsAloneWhileTheSignalSounds) {
    TempDir dir;
    dir.write_file("a.txt", "1\f2\f3");
    PtyProgram program(program_in(dir));
    type_names(program, "a.txt", "o.txt", "e.txt");
    ASSERT_TRUE(program.wait_for(listing_alone, pass_wait));
    const auto listed = std::chrono::steady_clock::now();
    EXPECT_NE(program.row_trimmed(2).find("A       .TXT"), std::string::npos)
        << program.screen_dump();

    ASSERT_TRUE(program.wait_for(question_shown, pass_wait));
    // Five pairs of notes, the program two notes ahead: over a second.
    EXPECT_GT(std::chrono::steady_clock::now() - listed, 500ms);
    program.send("n");
    EXPECT_EQ(program.wait_exit(end_wait), 0);
}

TEST(LiveScreen, ProgressScreenShowsDuringALongSplit) {
    TempDir dir;
    // Sparse: no disk to speak of, and not one form feed to rewrite the rows.
    { std::ofstream make(dir / "big.txt"); }
    fs::resize_file(dir / "big.txt", std::uintmax_t{1000} << 20);
    PtyProgram program(program_in(dir));
    type_names(program, "big.txt", "/dev/null", "/dev/null");
    ASSERT_TRUE(program.wait_for(
        [](const PtyProgram& p) {
            return p.row_trimmed(8) == "                        Processing big.txt" &&
                   p.row_trimmed(10) == "                        Output file= /DEV/NULL" &&
                   p.row_trimmed(11) == "                     Writing page #  1";
        },
        pass_wait));
    ASSERT_TRUE(program.wait_for(question_shown, pass_wait));
    program.send("n");
    EXPECT_EQ(program.wait_exit(end_wait), 0);
}

TEST(LiveScreen, ResizeAndStopDuringTheTonesWaitAreRedrawn) {
    TempDir dir;
    // Listing rows wider than the smaller terminal.
    for (const char* name : {"alpha.txt", "beta.txt", "gamma.txt", "delta.txt", "epsilon.txt"})
        dir.write_file(name, "x\fy");
    // The sound device takes its samples at half their pace, so the signal's
    // wait outlasts a slow machine's polling by seconds.
    SlowSoundDevice sound;
    PtyOptions options = program_in(dir);
    options.extra_env = {sound.home().variable()};
    PtyProgram program(options);

    type_names(program, "alpha.txt", "o1", "e1");
    ASSERT_TRUE(program.wait_for(listing_alone, pass_wait));
    std::vector<std::string> listing = screen_rows(program);
    ASSERT_GT(program.row_trimmed(2).size(), 60u) << program.screen_dump();
    // Shrinking cuts what the emulated terminal holds; only a redraw brings it back.
    program.resize(60, 20);
    program.resize(80, 25);
    auto redrawn = [&listing](const PtyProgram& p) {
        return shows(listing, 80, 25)(p) && !question_shown(p);
    };
    EXPECT_TRUE(program.wait_for(redrawn, pass_wait));
    ASSERT_TRUE(program.wait_for(question_shown, pass_wait));
    program.send("y");

    type_names(program, "beta.txt", "o2", "e2");
    ASSERT_TRUE(program.wait_for(listing_alone, pass_wait));
    listing = screen_rows(program);
    using Shape = PtyProgram::CursorShape;
    ASSERT_TRUE(
        program.wait_for([](const PtyProgram& p) { return p.cursor_shape() == Shape::underline; }));
    // A stop gives the terminal back with its own cursor shape; continuing
    // takes it again and draws the grid, the program's cursor too, at once.
    program.signal(SIGTSTP);
    ASSERT_TRUE(
        program.wait_for([](const PtyProgram& p) { return p.cursor_shape() != Shape::underline; }));
    ASSERT_TRUE(program.wait_for(stopped));
    program.signal(SIGCONT);
    EXPECT_TRUE(program.wait_for(
        [&](const PtyProgram& p) { return redrawn(p) && p.cursor_shape() == Shape::underline; },
        pass_wait));
    ASSERT_TRUE(program.wait_for(question_shown, pass_wait));
    program.send("n");
    EXPECT_EQ(program.wait_exit(end_wait), 0);
}

// With answers from a pipe, nothing reads the keyboard: its signal keys stop
// the program as they would any command, even while the pipe is silent.
TEST(LiveScreen, SignalKeysWorkInBatchUseWithAStalledPipe) {
    struct Case {
        const char* name;
        std::string_view key;
        int status;
    };
    const Case cases[] = {{"Ctrl-C", "\x03", 128 + SIGINT}, {"Ctrl-\\", "\x1c", 128 + SIGQUIT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(mkfifo((dir / "answers").c_str(), 0600), 0);
        PtyOptions options = program_in(dir);
        options.stdin_file = (dir / "answers").string();
        PtyProgram program(options);
        int feed = open_feed(program, dir / "answers");
        ASSERT_GE(feed, 0);
        ASSERT_TRUE(program.wait_for_text(20, "Input filename: (enter QUIT to exit)? "));
        const termios running = program.terminal_state();
        EXPECT_TRUE(running.c_lflag & ISIG);
        EXPECT_FALSE(running.c_lflag & ECHO) << "keys typed must not write over the grid";
        program.send(c.key);
        EXPECT_EQ(program.wait_exit(end_wait), c.status);
        EXPECT_NE(program.row(20).find("Input filename"), std::string::npos);
        expect_console_restored(program);
        close(feed);
    }
}

TEST(LiveScreen, CtrlZInBatchUseGivesTheTerminalBackUntilContinued) {
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "answers").c_str(), 0600), 0);
    PtyOptions options = program_in(dir);
    options.stdin_file = (dir / "answers").string();
    PtyProgram program(options);
    int feed = open_feed(program, dir / "answers");
    ASSERT_GE(feed, 0);
    ASSERT_TRUE(program.wait_for_text(20, "Input filename: (enter QUIT to exit)? "));
    auto echoes = [](const PtyProgram& p) { return (p.terminal_state().c_lflag & ECHO) != 0; };
    program.send("\x1a");
    ASSERT_TRUE(program.wait_for(echoes));
    ASSERT_TRUE(program.wait_for(stopped));
    program.signal(SIGCONT);
    ASSERT_TRUE(program.wait_for([&](const PtyProgram& p) { return !echoes(p); }));
    program.send("\x03");
    EXPECT_EQ(program.wait_exit(end_wait), 128 + SIGINT);
    expect_console_restored(program);
    close(feed);
}

} // namespace
} // namespace foliator
