#include "platform/process/host_signals.h"
#include "platform/process/host_wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace foliator {
namespace {

using namespace std::chrono_literals;
using Clock = HostWait::Clock;

// A screen whose held-back changes fall due at `due`; drawing them writes to
// `on_draw`, so that a wait that draws in time ends on that descriptor.
struct DueScreen {
    std::optional<Clock::time_point> due;
    int on_draw = -1;
    int draws = 0;
    std::optional<Clock::time_point> keep_current() {
        if (due && Clock::now() >= *due) {
            due.reset();
            ++draws;
            EXPECT_EQ(write(on_draw, "d", 1), 1);
        }
        return due;
    }
};

struct PipeWait : ::testing::Test {
    int fds[2] = {-1, -1};
    void SetUp() override { ASSERT_EQ(pipe(fds), 0); }
    void TearDown() override {
        close(fds[0]);
        close(fds[1]);
    }
};

TEST_F(PipeWait, ChangesHeldBackAreDrawnWhenDueWhateverTheWaitIsFor) {
    DueScreen view;
    view.on_draw = fds[1];
    HostWait waits(nullptr, [&view] { return view.keep_current(); });
    const auto start = Clock::now();
    view.due = start + 20ms;
    // Nothing but the draw writes to the pipe: a wait that sleeps past the
    // due time ends only at its own time limit.
    EXPECT_EQ(waits.wait(fds[0], POLLIN, start + 5s), HostWait::Outcome::ready);
    EXPECT_EQ(view.draws, 1);
    EXPECT_GE(Clock::now() - start, 20ms);

    // A pause draws as well, and lasts its whole time.
    char byte;
    ASSERT_EQ(read(fds[0], &byte, 1), 1);
    view.due = Clock::now() + 10ms;
    EXPECT_TRUE(waits.pause_until(Clock::now() + 60ms));
    EXPECT_EQ(view.draws, 2);
}

TEST_F(PipeWait, WakeEventFromAnotherThreadEndsTheWait) {
    HostWait waits;
    WakeEvent event;
    std::thread raiser([&] { event.raise(); });
    EXPECT_EQ(waits.wait(event), HostWait::Outcome::ready);
    raiser.join();
    // Lowered by the wait: the next one blocks until its time is up.
    EXPECT_EQ(waits.wait(event.fd(), POLLIN, Clock::now() + 10ms), HostWait::Outcome::timed_out);
}

TEST_F(PipeWait, EndingSignalCutsEveryWaitShort) {
    HostSignals signals;
    HostWait waits(&signals);
    std::thread sender([] { kill(getpid(), SIGTERM); });
    EXPECT_FALSE(waits.pause_until(Clock::now() + 5s));
    sender.join();
    EXPECT_EQ(waits.wait(fds[0], POLLIN), HostWait::Outcome::ending_signal);
}

} // namespace
} // namespace foliator
