/*
 * Drives TerminalKeys through a pipe, so a test decides which bytes arrive and when. Tests write
 * at one end and compare the Key values that next_key returns from the other. The reader, its
 * HostWait and the test share one HostSignals object, so an ending signal or a closed write end
 * shows both as an empty result and as a pending signal. Helper threads supply what must arrive
 * while next_key blocks.
 */
#include "platform/process/host_signals.h"
#include "platform/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace foliator {
namespace {

using namespace std::chrono_literals;

struct PipeKeys : ::testing::Test {
    HostSignals signals;
    int fds[2] = {-1, -1};
    std::unique_ptr<TerminalKeys> keys;

    void SetUp() override {
        ASSERT_EQ(pipe(fds), 0);
        KeyDecoder::Options options;
        options.escape_delay = 20ms;
        keys = std::make_unique<TerminalKeys>(fds[0], KeyDecoder(options), HostWait(&signals),
                                              &signals);
    }
    void TearDown() override {
        close(fds[0]);
        // A test that closed the write end itself sets it to -1, so no descriptor number is closed
        // twice.
        if (fds[1] >= 0) close(fds[1]);
    }
    void type(std::string_view bytes) {
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
};

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

TEST_F(PipeKeys, KeysInTheOrderTyped) {
    EXPECT_FALSE(keys->key_waiting());
    // Five keys: two letters, Ctrl+Left as extended code 115, the two UTF-8 bytes of U+00E9 as
    // code 130, and DEL as 8.
    type("ab\x1b[1;5D\xc3\xa9\x7f");
    EXPECT_TRUE(keys->key_waiting());
    EXPECT_EQ(keys->next_key(), Key::character('a'));
    EXPECT_EQ(keys->next_key(), Key::character('b'));
    EXPECT_EQ(keys->next_key(), Key::extended(115));
    EXPECT_EQ(keys->next_key(), Key::character(130));
    EXPECT_EQ(keys->next_key(), Key::character(8));
    EXPECT_FALSE(keys->key_waiting());
}

TEST_F(PipeKeys, LoneEscComesAfterItsDelay) {
    type("\x1b");
    // A lone ESC may still begin a longer sequence, so it does not count as waiting until
    // escape_delay, 20 ms here, has passed.
    EXPECT_FALSE(keys->key_waiting());
    EXPECT_EQ(keys->next_key(), Key::character(27));
}

TEST_F(PipeKeys, WaitingBlocksWithoutSpinning) {
    std::thread typist([this] {
        std::this_thread::sleep_for(30ms);
        type("x");
    });
    double before = thread_cpu_ms();
    EXPECT_EQ(keys->next_key(), Key::character('x'));
    // CPU time, not elapsed time: polling through the 30 ms sleep would use far more than 5 ms.
    EXPECT_LT(thread_cpu_ms() - before, 5.0);
    typist.join();
}

TEST_F(PipeKeys, EndingSignalEndsTheWait) {
    std::thread sender([] {
        std::this_thread::sleep_for(5ms);
        kill(getpid(), SIGTERM);
    });
    EXPECT_EQ(keys->next_key(), std::nullopt);
    EXPECT_EQ(signals.pending_ending_signal(), SIGTERM);
    sender.join();
}

TEST_F(PipeKeys, TerminalGoneCountsAsHangUp) {
    type("q");
    close(fds[1]);
    fds[1] = -1;
    EXPECT_EQ(keys->next_key(), Key::character('q'));
    EXPECT_EQ(keys->next_key(), std::nullopt);
    EXPECT_EQ(signals.pending_ending_signal(), SIGHUP);
    EXPECT_FALSE(keys->key_waiting());
}

TEST_F(PipeKeys, DiscardDropsEverythingTypedAhead) {
    type("abc");
    EXPECT_TRUE(keys->key_waiting());
    // The unfinished sequence must go too; if it were kept, the later D would complete Ctrl+Left
    // instead of being a letter.
    type("def\x1b[1;");
    keys->discard_typed();
    EXPECT_FALSE(keys->key_waiting());
    type("D");
    EXPECT_EQ(keys->next_key(), Key::character('D'));
}

TEST_F(PipeKeys, ResizeDuringAWaitRepaints) {
    termios modes{};
    signals.take_terminal(-1, modes, modes, "");
    // A screen that counts the redraws the terminal asked for.
    int repaints = 0;
    const HostWait::KeepCurrent keep_current = [&] {
        repaints += signals.take_redraw_request();
        return std::optional<HostWait::Clock::time_point>();
    };
    KeyDecoder::Options options;
    keys = std::make_unique<TerminalKeys>(fds[0], KeyDecoder(options),
                                          HostWait(&signals, keep_current), &signals);
    std::thread resizer([this] {
        std::this_thread::sleep_for(5ms);
        kill(getpid(), SIGWINCH);
        std::this_thread::sleep_for(5ms);
        type("k");
    });
    EXPECT_EQ(keys->next_key(), Key::character('k'));
    // One SIGWINCH must count once however often the callback runs, so taking a request has to
    // clear it.
    EXPECT_EQ(repaints, 1);
    resizer.join();
    signals.release_terminal();
}

} // namespace
} // namespace foliator
