#include "platform/process/host_signals.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace foliator {

namespace {

// The object the handlers record into; they touch nothing else but
// lock-free atomics and async-signal-safe calls.
std::atomic<HostSignals*> active{nullptr};

// Every signal whose default action would end the process, short of a crash
// of the program itself: sent from outside (kill, the terminal, CPU time
// limits, timers), it must end the program through its closing steps so that
// nothing routed is lost. The real-time signals end a process too; they are
// added at run time, since their numbers are not constants.
constexpr int fixed_ending_signals[] = {SIGTERM, SIGHUP,  SIGINT,   SIGQUIT,   SIGUSR1,
                                        SIGUSR2, SIGALRM, SIGXCPU,  SIGVTALRM, SIGPROF,
                                        SIGPWR,  SIGIO,   SIGSTKFLT};

template <typename Step> void for_each_ending_signal(Step step) {
    for (int signal : fixed_ending_signals) step(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) step(signal);
}

// A fault of the program itself: the terminal is put back before the signal
// takes its course. SIGTRAP is left to debuggers.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS};

constexpr int terminal_signals[] = {SIGTSTP, SIGCONT, SIGWINCH};

void install(int signal, void (*handler)(int), struct sigaction* saved) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, saved);
}

bool is_ignored(const struct sigaction& action) {
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
}

extern "C" void on_ending_signal(int signal) {
    int saved_errno = errno;
    if (HostSignals* signals = active.load()) signals->record(signal);
    errno = saved_errno;
}

extern "C" void on_stop_signal(int) {
    int saved_errno = errno;
    if (HostSignals* signals = active.load()) signals->on_stop();
    errno = saved_errno;
}

extern "C" void on_continue_signal(int) {
    int saved_errno = errno;
    if (HostSignals* signals = active.load()) signals->on_continue();
    errno = saved_errno;
}

extern "C" void on_resize_signal(int) {
    int saved_errno = errno;
    if (HostSignals* signals = active.load()) signals->on_resize();
    errno = saved_errno;
}

extern "C" void on_crash_signal(int signal, siginfo_t* info, void*) {
    int saved_errno = errno;
    if (HostSignals* signals = active.load())
        signals->on_crash(signal, info == nullptr || info->si_code <= 0);
    errno = saved_errno;
}

} // namespace

HostSignals::HostSignals() {
    open_pipe(ending_pipe_);
    open_pipe(event_pipe_);
    previous_ = active.exchange(this);
    for_each_ending_signal([this](int signal) {
        sigaction(signal, nullptr, &saved_ending_[signal]);
        // Whoever started the program asked for this one to pass it by.
        if (is_ignored(saved_ending_[signal])) return;
        install(signal, on_ending_signal, nullptr);
        installed_[signal] = true;
    });
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    // A write past the file size limit fails (EFBIG) and is reported as a
    // full disk, with the bytes that fit kept.
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

HostSignals::~HostSignals() {
    release_terminal();
    for_each_ending_signal([this](int signal) {
        if (installed_[signal]) sigaction(signal, &saved_ending_[signal], nullptr);
    });
    active.store(previous_);
    close_pipe(ending_pipe_);
    close_pipe(event_pipe_);
}

int HostSignals::pending_ending_signal() const { return pending_.load(); }

bool HostSignals::handles(int signal) const {
    return signal > 0 && signal < NSIG && installed_[signal];
}

void HostSignals::clear_pending() {
    pending_ = 0;
    drain(ending_pipe_);
}

void HostSignals::record(int signal) {
    int none = 0;
    pending_.compare_exchange_strong(none, signal);
    poke(ending_pipe_);
}

void HostSignals::take_terminal(int fd, const termios& normal, const termios& raw,
                                const std::string& on_stop) {
    release_terminal();
    handover_.fd = fd;
    handover_.normal = normal;
    handover_.raw = raw;
    handover_.on_stop_length = std::min(on_stop.size(), sizeof handover_.on_stop);
    std::memcpy(handover_.on_stop, on_stop.data(), handover_.on_stop_length);
    handover_.active = true;
    void (*handlers[terminal_signal_count])(int) = {on_stop_signal, on_continue_signal,
                                                    on_resize_signal};
    for (int i = 0; i < terminal_signal_count; ++i) {
        sigaction(terminal_signals[i], nullptr, &saved_terminal_[i]);
        // Without job control (SIGTSTP ignored) there is no stop to handle.
        if (terminal_signals[i] == SIGTSTP && is_ignored(saved_terminal_[i])) continue;
        install(terminal_signals[i], handlers[i], nullptr);
    }
    for (int signal : crash_signals) {
        struct sigaction action {};
        action.sa_sigaction = on_crash_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO;
        sigaction(signal, &action, &saved_crash_[signal]);
    }
    terminal_installed_ = true;
}

void HostSignals::release_terminal() {
    handover_.active = false;
    if (!terminal_installed_) return;
    for (int i = 0; i < terminal_signal_count; ++i)
        sigaction(terminal_signals[i], &saved_terminal_[i], nullptr);
    for (int signal : crash_signals) sigaction(signal, &saved_crash_[signal], nullptr);
    terminal_installed_ = false;
}

bool HostSignals::take_redraw_request() { return redraw_requested_.exchange(false); }

void HostSignals::drain_terminal_events() { drain(event_pipe_); }

void HostSignals::take_terminal_back() {
    if (handover_.active) tcsetattr(handover_.fd, TCSADRAIN, &handover_.raw);
    redraw_requested_ = true;
    poke(event_pipe_);
}

void HostSignals::on_stop() {
    if (handover_.active) {
        ssize_t written = ::write(handover_.fd, handover_.on_stop, handover_.on_stop_length);
        (void)written;
        tcsetattr(handover_.fd, TCSADRAIN, &handover_.normal);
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
}

void HostSignals::on_continue() { take_terminal_back(); }

void HostSignals::on_resize() {
    redraw_requested_ = true;
    poke(event_pipe_);
}

// Only what is safe in a signal handler: the prepared bytes and the saved
// modes. Then the action that was there before (the default, or a sanitizer's
// report) takes the signal: a fault happens again on return, a signal that
// was sent is sent again and arrives once this handler returns.
void HostSignals::on_crash(int signal, bool sent) {
    if (handover_.active.exchange(false)) {
        ssize_t written = ::write(handover_.fd, handover_.on_stop, handover_.on_stop_length);
        (void)written;
        tcsetattr(handover_.fd, TCSANOW, &handover_.normal);
    }
    sigaction(signal, &saved_crash_[signal], nullptr);
    if (sent) raise(signal);
}

void HostSignals::open_pipe(SelfPipe& p) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        p.read = fds[0];
        p.write = fds[1];
    }
}

void HostSignals::close_pipe(SelfPipe& p) {
    if (p.read >= 0) ::close(p.read);
    if (p.write >= 0) ::close(p.write);
    p = SelfPipe{};
}

void HostSignals::poke(const SelfPipe& p) {
    if (p.write < 0) return;
    char byte = 1;
    // A full pipe is readable already.
    ssize_t written = ::write(p.write, &byte, 1);
    (void)written;
}

void HostSignals::drain(const SelfPipe& p) {
    if (p.read < 0) return;
    char buffer[64];
    while (::read(p.read, buffer, sizeof buffer) > 0) {
    }
}

} // namespace foliator
