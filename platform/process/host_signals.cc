#include "platform/process/host_signals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace foliator {

namespace {

// What the signal handlers share with the program. The handlers only touch
// these, lock-free atomics and async-signal-safe calls.
struct SelfPipe {
    int read = -1;
    int write = -1;
};
SelfPipe ending_pipe;
SelfPipe event_pipe;
std::atomic<int> pending_signal{0};
std::atomic<bool> redraw_requested{false};

struct TerminalHandover {
    int fd = -1;
    termios normal{};
    termios raw{};
    char on_stop[256]{};
    std::size_t on_stop_length = 0;
    std::atomic<bool> active{false};
};
TerminalHandover handover;

// Every signal whose default action would end the process, short of a crash
// of the program itself: sent from outside (kill, the terminal, CPU time
// limits, timers), it must end the program through its closing steps so that
// nothing routed is lost. The real-time signals end a process too; they are
// added at run time, since their numbers are not constants.
constexpr int fixed_ending_signals[] = {SIGTERM, SIGHUP,  SIGINT,   SIGQUIT,   SIGUSR1,
                                        SIGUSR2, SIGALRM, SIGXCPU,  SIGVTALRM, SIGPROF,
                                        SIGPWR,  SIGIO,   SIGSTKFLT};
struct sigaction saved_ending[NSIG];
bool ending_installed = false;

template <typename Step> void for_each_ending_signal(Step step) {
    for (int signal : fixed_ending_signals) step(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) step(signal);
}

// A fault of the program itself: the terminal is put back before the signal
// takes its course. SIGTRAP is left to debuggers.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};
struct sigaction saved_crash[NSIG];

constexpr int terminal_signals[] = {SIGTSTP, SIGCONT, SIGWINCH};
struct sigaction saved_terminal[3];
bool terminal_installed = false;

void open_pipe(SelfPipe& p) {
    if (p.read >= 0) return;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        p.read = fds[0];
        p.write = fds[1];
    }
}

void poke(const SelfPipe& p) {
    if (p.write < 0) return;
    char byte = 1;
    // A full pipe is readable already.
    ssize_t written = ::write(p.write, &byte, 1);
    (void)written;
}

void drain(const SelfPipe& p) {
    if (p.read < 0) return;
    char buffer[64];
    while (::read(p.read, buffer, sizeof buffer) > 0) {
    }
}

void record(int signal) {
    int none = 0;
    pending_signal.compare_exchange_strong(none, signal);
    poke(ending_pipe);
}

extern "C" void on_ending_signal(int signal) {
    int saved_errno = errno;
    record(signal);
    errno = saved_errno;
}

void install(int signal, void (*handler)(int), struct sigaction* saved) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, saved);
}

void take_terminal_back() {
    if (handover.active) tcsetattr(handover.fd, TCSADRAIN, &handover.raw);
    redraw_requested = true;
    poke(event_pipe);
}

extern "C" void on_stop_signal(int) {
    int saved_errno = errno;
    if (handover.active) {
        ssize_t written = ::write(handover.fd, handover.on_stop, handover.on_stop_length);
        (void)written;
        tcsetattr(handover.fd, TCSADRAIN, &handover.normal);
    }
    // Stop for real, with the default action, and come back here after SIGCONT.
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    kill(getpid(), SIGTSTP);
    install(SIGTSTP, on_stop_signal, nullptr);
    // Here after SIGCONT, or at once when the kernel discarded the stop (a
    // process group that no shell watches over is never stopped by SIGTSTP):
    // either way the program goes on, so it takes its terminal again.
    take_terminal_back();
    errno = saved_errno;
}

// Only what is safe in a signal handler: the prepared bytes and the saved
// modes. Then the action that was there before (the default, or a sanitizer's
// report) takes the signal: a fault happens again on return, a signal that
// was sent is sent again and arrives once this handler returns.
extern "C" void on_crash_signal(int signal, siginfo_t* info, void*) {
    int saved_errno = errno;
    if (handover.active.exchange(false)) {
        ssize_t written = ::write(handover.fd, handover.on_stop, handover.on_stop_length);
        (void)written;
        tcsetattr(handover.fd, TCSANOW, &handover.normal);
    }
    sigaction(signal, &saved_crash[signal], nullptr);
    if (info == nullptr || info->si_code <= 0) raise(signal);
    errno = saved_errno;
}

extern "C" void on_continue_signal(int) {
    int saved_errno = errno;
    take_terminal_back();
    errno = saved_errno;
}

extern "C" void on_resize_signal(int) {
    int saved_errno = errno;
    redraw_requested = true;
    poke(event_pipe);
    errno = saved_errno;
}

bool was_ignored(int signal) {
    struct sigaction current {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

} // namespace

void install_ending_signal_handlers() {
    if (ending_installed) return;
    open_pipe(ending_pipe);
    for_each_ending_signal(
        [](int signal) { install(signal, on_ending_signal, &saved_ending[signal]); });
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // Both stay ignored to the end. A write to a closed pipe after the
    // handlers are given back must not kill the program before it has
    // finished; a write past the file size limit fails (EFBIG) and is
    // reported as a full disk, with the bytes that fit kept.
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
    ending_installed = true;
}

void restore_signal_handlers() {
    if (!ending_installed) return;
    for_each_ending_signal([](int signal) { sigaction(signal, &saved_ending[signal], nullptr); });
    ending_installed = false;
}

int pending_ending_signal() { return pending_signal.load(); }

int ending_signal_fd() {
    open_pipe(ending_pipe);
    return ending_pipe.read;
}

void clear_pending_signal() {
    pending_signal = 0;
    drain(ending_pipe);
}

void take_terminal_signals(int fd, const termios& normal, const termios& raw,
                           const std::string& on_stop) {
    release_terminal_signals();
    open_pipe(event_pipe);
    handover.fd = fd;
    handover.normal = normal;
    handover.raw = raw;
    handover.on_stop_length = std::min(on_stop.size(), sizeof handover.on_stop);
    std::memcpy(handover.on_stop, on_stop.data(), handover.on_stop_length);
    handover.active = true;
    // Without job control (SIGTSTP ignored) there is no stop to handle.
    bool stops = !was_ignored(SIGTSTP);
    void (*handlers[3])(int) = {on_stop_signal, on_continue_signal, on_resize_signal};
    for (int i = 0; i < 3; ++i) {
        if (i == 0 && !stops) {
            sigaction(SIGTSTP, nullptr, &saved_terminal[0]);
            continue;
        }
        install(terminal_signals[i], handlers[i], &saved_terminal[i]);
    }
    for (int signal : crash_signals) {
        struct sigaction action {};
        action.sa_sigaction = on_crash_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO;
        sigaction(signal, &action, &saved_crash[signal]);
    }
    terminal_installed = true;
}

void release_terminal_signals() {
    handover.active = false;
    if (!terminal_installed) return;
    for (int i = 0; i < 3; ++i) sigaction(terminal_signals[i], &saved_terminal[i], nullptr);
    for (int signal : crash_signals) sigaction(signal, &saved_crash[signal], nullptr);
    terminal_installed = false;
}

bool take_redraw_request() { return redraw_requested.exchange(false); }

int terminal_event_fd() {
    open_pipe(event_pipe);
    return event_pipe.read;
}

void drain_terminal_events() { drain(event_pipe); }

void record_hang_up() { record(SIGHUP); }

} // namespace foliator
