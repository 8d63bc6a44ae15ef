/*
 * Drives the program through a dialogue and a FIFO as a user would, for the end-to-end tests.
 * Input is typed once its prompt shows, and the loops that wait for the FIFO call settle, which
 * takes in the program's output; without that the program could block on a full terminal and never
 * get to the pipe. The other helpers read the emulated screen, the process state or the terminal
 * modes.
 */
#include "support/program_session.h"

#include "support/alsa_home.h"
#include "support/program_binary.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

namespace foliator::testing {

PtyOptions program_in(const TempDir& dir) {
    PtyOptions options;
    options.path = program_binary();
    options.working_directory = dir.path().string();
    options.extra_env = {discarding_alsa_home().variable()};
    return options;
}

void type_names(PtyProgram& program, std::string_view input, std::string_view odd,
                std::string_view even) {
    ASSERT_TRUE(program.wait_for_text(20, "Input filename: (enter QUIT to exit)? "));
    program.send(input);
    program.send(keys::enter);
    ASSERT_TRUE(program.wait_for_text(23, "Odd Page output file name:? "));
    program.send(odd);
    program.send(keys::enter);
    ASSERT_TRUE(program.wait_for_text(24, "Even Page output file name:? "));
    program.send(even);
    program.send(keys::enter);
}

int open_feed(PtyProgram& program, const std::filesystem::path& fifo) {
    int feed = -1;
    for (int tries = 0; feed < 0 && tries < 250; ++tries) {
        program.settle(20ms);
        // Opening a FIFO for writing without blocking fails until a reader has it open, so the
        // loop tries up to 250 times, 20 ms apart, about 5 s. The descriptor stays non-blocking,
        // which feed_bytes needs, and the caller owns it.
        feed = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    return feed;
}

int start_feed(PtyProgram& program, const TempDir& dir, std::string_view odd,
               std::string_view even) {
    if (mkfifo((dir / "feed").c_str(), 0600) != 0) return -1;
    type_names(program, "feed", odd, even);
    return open_feed(program, dir / "feed");
}

void feed_bytes(PtyProgram& program, int feed, std::string_view bytes) {
    // One deadline covers all the bytes, however many writes they take.
    const auto deadline = std::chrono::steady_clock::now() + default_wait;
    while (!bytes.empty()) {
        ssize_t n = write(feed, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        ASSERT_TRUE(n < 0 && errno == EAGAIN) << std::strerror(errno);
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the program stopped reading";
        program.settle(2ms);
    }
}

int key_wait_row(const PtyProgram& program) {
    for (int r = 3; r <= 25; ++r)
        if (program.row(r).starts_with("Hit any key to return to system")) return r;
    return 0;
}

void press_after_pause(PtyProgram& program, std::string_view key) {
    program.settle(400ms);
    program.send(key);
}

bool stopped(const PtyProgram& program) {
    std::ifstream stat("/proc/" + std::to_string(program.pid()) + "/stat");
    std::string line;
    // A process that is gone leaves `line` empty, which gives false below.
    std::getline(stat, line);
    // The state follows the command name, which is in parentheses.
    const auto name_end = line.rfind(')');
    return name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'T';
}

std::vector<std::string> screen_rows(const PtyProgram& program) {
    std::vector<std::string> rows;
    for (int r = 1; r <= program.rows(); ++r) rows.push_back(program.row(r));
    return rows;
}

std::function<bool(const PtyProgram&)> shows(const std::vector<std::string>& rows, int width,
                                             int height) {
    // `rows` is captured by reference, so it must outlive the predicate, and it needs at least
    // `height` entries. The terminal's whole row is compared: rows of 80 characters cut to a
    // `width` of 40 match only a terminal 40 columns wide.
    return [&rows, width, height](const PtyProgram& p) {
        for (int r = 1; r <= height; ++r)
            if (p.row(r) != rows[static_cast<std::size_t>(r - 1)].substr(0, width)) return false;
        return true;
    };
}

void expect_console_restored(const PtyProgram& program) {
    termios now = program.terminal_state();
    const termios& before = program.initial_terminal_state();
    // Checked apart from the comparison, so a terminal that began without echo or line mode fails
    // too.
    EXPECT_TRUE(now.c_lflag & ECHO);
    EXPECT_TRUE(now.c_lflag & ICANON);
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
    EXPECT_TRUE(program.cursor_visible());
    EXPECT_FALSE(program.alternate_screen());
}

} // namespace foliator::testing
