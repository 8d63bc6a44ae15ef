/*
 * Runs Tty and TerminalKeys on the slave end of a pseudoterminal, while the test plays the user
 * and the screen from the master end. Changes to the line settings are read back with tcgetattr,
 * drawn text is collected from the master, and typed keys are written there. Taking over must make
 * the input raw, and giving back must restore the settings found, also across a stop and continue.
 * A forked child goes through that stop, so the test process itself is not suspended.
 */
#include "platform/process/host_signals.h"
#include "platform/terminal/terminal_keys.h"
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

// Each Tty is a local of a test body or its child process, so in a finished test it is gone before
// TearDown closes the descriptors and before signals is destroyed.
struct PseudoTerminal : ::testing::Test {
    HostSignals signals;
    int master = -1, slave = -1;
    void SetUp() override { ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    void TearDown() override {
        close(master);
        close(slave);
    }
    // Collects output until the master has been quiet for 20 ms. Polling first matters because a
    // read with nothing waiting would block the test.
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

// Compares the four flag words and the control characters; line speeds are left out.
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
    modes.c_cc[VERASE] = 8;
    modes.c_lflag |= ECHOE;
    tcsetattr(slave, TCSANOW, &modes);
    // Read back so that the later comparison is with what the driver kept, not with what was asked
    // for.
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
    // Zero rows and columns are how a terminal reports an unknown size; the 25 by 80 grid stands
    // in for it.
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
        // The write must still report 5 bytes, although none of them may reach the screen: "noise"
        // is absent from the text expected below.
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
    // raise returns after the handler has run, so the request can be checked at once, without
    // waiting.
    raise(SIGWINCH);
    EXPECT_TRUE(tty.take_redraw_request());
    EXPECT_FALSE(tty.take_redraw_request());
    // Taking the redraw request does not empty the descriptor: it stays readable until the events
    // are drained.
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
            // With setpgid the child leaves the test's group but stays in its session, so its
            // parent still watches over the group and the stop takes effect. With setsid the
            // parent is in another session, which orphans the group.
            if (c.stops)
                setpgid(0, 0);
            else
                setsid();
            signal(SIGTSTP, SIG_DFL);
            Tty tty(slave, false, slave, false, &signals);
            tty.take_over("[given back]");
            // The child has one thread, so the signal is delivered before kill returns; in the
            // stopping case the lines below run after SIGCONT.
            kill(getpid(), SIGTSTP);
            // Continued, or never stopped: the program goes on with its terminal.
            termios now{};
            tcgetattr(slave, &now);
            // The two failures are separate bits, so an exit status of 3 means both.
            int status = (tty.take_redraw_request() ? 0 : 1) | (is_raw(now) ? 0 : 2);
            tty.give_back();
            _exit(status);
        }
        int status = 0;
        // WUNTRACED lets waitpid return for a stopped child; the orphaned one is reported here as
        // already exited.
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

// Keys typed before the program took the terminal over (while the shell
// still ran, or while it built) went through the terminal's line mode, which
// made each Enter a line feed; they are taken as typed, Enter as Enter. What
// comes after the takeover is raw: a line feed there is Ctrl-J.
TEST_F(PseudoTerminal, KeysTypedBeforeTheTakeoverAreTakenAsTyped) {
    // In the first case ICRNL stores "in\ro\rx" as "in\no\nx", and both line feeds must come back
    // as 13. In the second nothing was translated, so the 10 stays. In the third the "\r\n" sent
    // after the takeover arrives as 13 and 10.
    struct Case {
        const char* name;
        bool cr_to_nl; // the line mode turns Enter into a line feed
        std::string before, after;
        std::vector<int> codes;
    } cases[] = {
        {"Enter in the line mode", true, "in\ro\rx", "", {'i', 'n', 13, 'o', 13, 'x'}},
        {"Ctrl-J without translation", false, "a\n", "", {'a', 10}},
        {"after the takeover", true, "a\r", "b\r\n", {'a', 13, 'b', 13, 10}},
    };
    termios cooked{};
    tcgetattr(slave, &cooked);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        termios modes = cooked;
        // With echo on, the typed bytes would come back as output on the master.
        modes.c_lflag &= ~ECHO;
        if (c.cr_to_nl) {
            modes.c_iflag |= ICRNL;
        } else {
            modes.c_iflag &= ~ICRNL;
        }
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
        ASSERT_EQ(write(master, c.before.data(), c.before.size()), ssize_t(c.before.size()));
        usleep(20000); // the line discipline takes the bytes in
        {
            Tty tty(slave, false, slave, false, &signals);
            TerminalKeys keys(slave, KeyDecoder({}), HostWait(&signals), &signals);
            keys.read_first([&tty] { return tty.take_typed_ahead(); });
            tty.take_over("");
            if (!c.after.empty()) {
                ASSERT_EQ(write(master, c.after.data(), c.after.size()), ssize_t(c.after.size()));
                usleep(20000);
            }
            std::vector<int> codes;
            while (keys.key_waiting()) codes.push_back(keys.next_key()->code);
            EXPECT_EQ(codes, c.codes);
            tty.give_back();
        }
        ASSERT_EQ(tcsetattr(slave, TCSANOW, &cooked), 0);
    }
}

} // namespace
} // namespace foliator
