/*
 * Puts a Tty on the slave end of a pseudo-terminal while the test plays the terminal itself at the
 * master end, setting its size and reading what reaches its screen. Both ends name one device, so
 * the modes Tty sets can be read back and compared with those found before it took over. Signals
 * reach Tty through the HostSignals of the fixture, which outlives the Tty objects built in the
 * test bodies. The last test forks, because a stop signal would halt the test program itself.
 */
#include "platform/process/host_signals.h"
#include "platform/terminal/tty.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace foliator {
namespace {

struct PseudoTerminal : ::testing::Test {
    HostSignals signals;
    int master = -1, slave = -1;
    void SetUp() override { ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    void TearDown() override {
        close(master);
        close(slave);
    }
    // Gathers output until 20 ms pass with nothing new, so the caller needs no expected length.
    // The fixture keeps the slave open, so silence rather than end of file normally ends the loop.
    std::string read_master() {
        std::string text;
        char buffer[256];
        pollfd ready{master, POLLIN, 0};
        while (poll(&ready, 1, 20) > 0) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, n);
        }
        return text;
    }
};

bool same_modes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

bool is_raw(const termios& t) {
    return !(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN)) && !(t.c_iflag & (ICRNL | IXON)) &&
           t.c_cc[VMIN] == 1;
}

TEST_F(PseudoTerminal, RawWhileTakenAndExactlyRestored) {
    termios modes{};
    tcgetattr(slave, &modes);
    // Linux terminals start with 127 here, so an answer of 8 shows that the character was read
    // from this terminal.
    modes.c_cc[VERASE] = 8;
    modes.c_lflag |= ECHOE;
    tcsetattr(slave, TCSANOW, &modes);
    // Read back because tcsetattr succeeds even when it applies just part of a request; the later
    // comparison needs what the kernel really holds.
    tcgetattr(slave, &modes);

    Tty tty(slave, false, slave, false, &signals);
    EXPECT_EQ(tty.erase_character(), 8);
    tty.take_over("");
    termios during{};
    tcgetattr(slave, &during);
    EXPECT_TRUE(is_raw(during));
    tty.give_back();
    termios after{};
    tcgetattr(slave, &after);
    EXPECT_TRUE(same_modes(after, modes));
}

TEST_F(PseudoTerminal, SizeOrTheGridsWhenUnknown) {
    Tty tty(slave, false, slave, false, &signals);
    // A size of zero rows and columns is how a terminal says it does not know; Tty then answers 25
    // by 80.
    winsize size{};
    ioctl(master, TIOCSWINSZ, &size);
    EXPECT_EQ(tty.size(), (TerminalSize{25, 80}));
    size.ws_row = 30;
    size.ws_col = 100;
    ioctl(master, TIOCSWINSZ, &size);
    EXPECT_EQ(tty.size(), (TerminalSize{30, 100}));
}

TEST_F(PseudoTerminal, StandardErrorGoesQuietWhileTheScreenIsUp) {
    int saved = dup(STDERR_FILENO);
    dup2(slave, STDERR_FILENO);
    {
        Tty tty(slave, false, slave, false, &signals);
        tty.take_over("");
        // The write must still succeed in full while its bytes stay off the screen: below, "noise"
        // is missing and does not turn up later either.
        ASSERT_EQ(write(STDERR_FILENO, "noise", 5), 5);
        tty.write("drawn");
        tty.give_back();
        ASSERT_EQ(write(STDERR_FILENO, "after", 5), 5);
    }
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_EQ(read_master(), "drawnafter");
}

TEST_F(PseudoTerminal, ResizeAsksForARedraw) {
    Tty tty(slave, false, slave, false, &signals);
    tty.take_over("");
    EXPECT_FALSE(tty.take_redraw_request());
    raise(SIGWINCH);
    EXPECT_TRUE(tty.take_redraw_request());
    EXPECT_FALSE(tty.take_redraw_request());
    // Taking the redraw request leaves the event descriptor readable, so a loop waiting in poll
    // still wakes.
    pollfd ready{signals.terminal_event_fd(), POLLIN, 0};
    EXPECT_EQ(poll(&ready, 1, 0), 1);
    signals.drain_terminal_events();
    tty.give_back();
}

TEST_F(PseudoTerminal, StopGivesTheTerminalBackAndContinueTakesItAgain) {
    termios cooked{};
    tcgetattr(slave, &cooked);
    struct Case {
        const char* name;
        // Whether the kernel stops the process: it does not stop one whose
        // process group no shell watches over (orphaned), such as a program
        // started straight in a terminal window of its own or under setsid.
        bool stops;
    };
    for (Case c :
         {Case{"a process group of its own", true}, Case{"an orphaned process group", false}}) {
        SCOPED_TRACE(c.name);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.stops)
                setpgid(0, 0);
            else
                setsid();
            signal(SIGTSTP, SIG_DFL);
            Tty tty(slave, false, slave, false, &signals);
            tty.take_over("[given back]");
            kill(getpid(), SIGTSTP);
            // Continued, or never stopped: the program goes on with its terminal.
            termios now{};
            tcgetattr(slave, &now);
            // A failed expectation in the child would not reach the parent, so the findings travel
            // as exit status bits: 3 means both went wrong.
            int status = (tty.take_redraw_request() ? 0 : 1) | (is_raw(now) ? 0 : 2);
            tty.give_back();
            _exit(status);
        }
        int status = 0;
        // WUNTRACED makes the wait return for a stopped child too; without it the first case would
        // hang, as nothing has continued the child yet.
        ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
        if (c.stops) {
            ASSERT_TRUE(WIFSTOPPED(status));
            termios stopped{};
            tcgetattr(master, &stopped);
            EXPECT_TRUE(same_modes(stopped, cooked));
            EXPECT_EQ(read_master(), "[given back]");
            kill(child, SIGCONT);
            ASSERT_EQ(waitpid(child, &status, 0), child);
        } else {
            read_master();
        }
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no redraw asked for, 2: terminal not raw";
    }
}

} // namespace
} // namespace foliator
