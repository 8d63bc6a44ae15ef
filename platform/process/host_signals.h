#pragma once

#include <atomic>
#include <csignal>
#include <string>

#include <termios.h>

namespace foliator {

// What the program asks of its signals, handed down from the one object that
// owns them (HostSignals); tests hand down their own.
class SignalWatch {
public:
    virtual ~SignalWatch() = default;

    // The signal that asked the program to end, or 0.
    virtual int pending_ending_signal() const = 0;
    // Becomes readable once such a signal has arrived, for waits that block in
    // poll(); -1 when there is none to watch.
    virtual int ending_fd() const = 0;
    // The terminal went away (read error, end of file): the program ends as it
    // does on SIGHUP, even when SIGHUP itself is ignored.
    virtual void record_hang_up() = 0;

    // The signals that concern the terminal while the screen is up. A stop
    // from outside (SIGTSTP) gives the terminal back in its `normal` mode
    // after sending it `on_stop`, and then really stops; continuing (SIGCONT)
    // puts the `raw` mode back and asks for a redraw; a resize (SIGWINCH)
    // asks for one. A crash of the program (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
    // SIGABRT, SIGSYS) sends `on_stop` and puts the `normal` mode back before
    // it takes its course.
    virtual void take_terminal(int fd, const termios& normal, const termios& raw,
                               const std::string& on_stop) = 0;
    virtual void release_terminal() = 0;
    // Whether a redraw was asked for since the last call.
    virtual bool take_redraw_request() = 0;
    // Readable after such a request, for waits that block in poll().
    virtual int terminal_event_fd() const = 0;
    virtual void drain_terminal_events() = 0;
};

// The process's signals for one run, owned by main: making it installs the
// handlers, its end gives back what it found. Every signal from outside whose
// default action ends the process (SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1,
// SIGXCPU, the real-time signals and the like) asks the program to end
// through its closing steps; the handlers only record the signal, and the
// program looks at it wherever it waits or works for long. A signal that was
// ignored when the object was made (nohup, a shell's background job) stays
// ignored: no handler is installed for it. SIGPIPE and SIGXFSZ are ignored
// from then on, so that such writes fail instead; they stay ignored after the
// end too, so that a late write cannot kill the program before it finishes.
//
// One object is the active one at a time, the last one made; the handlers
// reach it through a single pointer. An object made while another is active
// takes over until it ends, then gives the signals back to that one.
class HostSignals final : public SignalWatch {
public:
    HostSignals();
    ~HostSignals() override;
    HostSignals(const HostSignals&) = delete;
    HostSignals& operator=(const HostSignals&) = delete;

    int pending_ending_signal() const override;
    int ending_fd() const override { return ending_pipe_.read; }
    void record_hang_up() override { record(SIGHUP); }

    void take_terminal(int fd, const termios& normal, const termios& raw,
                       const std::string& on_stop) override;
    void release_terminal() override;
    bool take_redraw_request() override;
    int terminal_event_fd() const override { return event_pipe_.read; }
    void drain_terminal_events() override;

    // Whether a handler was installed for `signal` (false for one that was
    // ignored at the start).
    bool handles(int signal) const;
    // For tests: forget a recorded signal.
    void clear_pending();

    // For the handlers only; async-signal-safe.
    void record(int signal);
    void on_stop();
    void on_continue();
    void on_resize();
    void on_crash(int signal, bool sent);

private:
    struct SelfPipe {
        int read = -1;
        int write = -1;
    };
    struct TerminalHandover {
        int fd = -1;
        termios normal{};
        termios raw{};
        char on_stop[256]{};
        std::size_t on_stop_length = 0;
        std::atomic<bool> active{false};
    };
    static void open_pipe(SelfPipe& pipe);
    static void close_pipe(SelfPipe& pipe);
    static void poke(const SelfPipe& pipe);
    static void drain(const SelfPipe& pipe);
    void take_terminal_back();

    SelfPipe ending_pipe_;
    SelfPipe event_pipe_;
    std::atomic<int> pending_{0};
    std::atomic<bool> redraw_requested_{false};
    TerminalHandover handover_;
    struct sigaction saved_ending_[NSIG] {};
    bool installed_[NSIG]{};
    struct sigaction saved_crash_[NSIG] {};
    static constexpr int terminal_signal_count = 3;
    struct sigaction saved_terminal_[terminal_signal_count] {};
    bool terminal_installed_ = false;
    HostSignals* previous_ = nullptr;
};

} // namespace foliator
