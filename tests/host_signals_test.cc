#include "platform/process/host_signals.h"

#include <gtest/gtest.h>

#include <csignal>

namespace foliator {
namespace {

bool ignored(int signal) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    return now.sa_handler == SIG_IGN;
}

void set(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// nohup ignores SIGHUP, a shell ignores SIGINT and SIGQUIT for a background
// job: the program leaves such a signal as it found it, now and after.
TEST(HostSignals, ASignalIgnoredAtTheStartStaysIgnored) {
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        set(sig, SIG_IGN);
        {
            HostSignals signals;
            EXPECT_FALSE(signals.handles(sig));
            EXPECT_TRUE(ignored(sig));
            raise(sig);
            EXPECT_EQ(signals.pending_ending_signal(), 0);
            // The others are still caught.
            const int other = sig == SIGTERM ? SIGUSR1 : SIGTERM;
            EXPECT_TRUE(signals.handles(other));
            raise(other);
            EXPECT_EQ(signals.pending_ending_signal(), other);
        }
        EXPECT_TRUE(ignored(sig));
        set(sig, SIG_DFL);
    }
}

TEST(HostSignals, TheEndGivesBackWhatTheStartFound) {
    {
        HostSignals signals;
        EXPECT_TRUE(signals.handles(SIGHUP));
        EXPECT_FALSE(ignored(SIGHUP));
        EXPECT_TRUE(ignored(SIGPIPE));
    }
    struct sigaction now {};
    sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    // A late write to a closed pipe must not kill the program on its way out.
    EXPECT_TRUE(ignored(SIGPIPE));
}

TEST(HostSignals, AnInnerObjectTakesOverUntilItEnds) {
    HostSignals outer;
    {
        HostSignals inner;
        raise(SIGUSR2);
        EXPECT_EQ(inner.pending_ending_signal(), SIGUSR2);
        EXPECT_EQ(outer.pending_ending_signal(), 0);
    }
    raise(SIGTERM);
    EXPECT_EQ(outer.pending_ending_signal(), SIGTERM);
}

} // namespace
} // namespace foliator
