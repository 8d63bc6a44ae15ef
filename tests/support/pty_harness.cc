/*
 * Runs a program on a pseudo-terminal and plays the terminal to it, with libvterm as the screen.
 * The constructor forks a session leader, which forks the program and reports its process id
 * through a pipe. pump moves the program's output from the master side into the emulator and sends
 * the emulator's replies back; wait_for, settle and wait_exit call it repeatedly, so the screen
 * that row and cursor read is only as fresh as the last pump. reap watches the leader, which ends
 * as the program did, and status_ stays empty until then.
 */
#include "support/pty_harness.h"

#include "platform/text/utf8.h"
#include "support/cp437_glyphs.h"

#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace foliator::testing {

namespace {

using Clock = std::chrono::steady_clock;

std::string env_name(const std::string& entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    auto pass = [&](const char* name, const char* fallback) {
        const char* value = std::getenv(name);
        if (value || fallback) env.push_back(std::string(name) + "=" + (value ? value : fallback));
    };
    pass("PATH", "/usr/bin:/bin");
    pass("HOME", "/");
    pass("TMPDIR", nullptr);
    pass("ASAN_OPTIONS", nullptr);
    pass("UBSAN_OPTIONS", nullptr);
    env.push_back("TERM=xterm-256color");
    env.push_back("LANG=C.UTF-8");
    env.push_back("LC_ALL=C.UTF-8");
    for (const auto& entry : extra) {
        // An extra entry replaces the one of the same name: "TERM=dumb" first removes
        // "TERM=xterm-256color". Of two extras with one name the later stays, so no name stands
        // twice.
        std::erase_if(env, [&](const std::string& e) { return env_name(e) == env_name(entry); });
        env.push_back(entry);
    }
    return env;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
    std::vector<char*> out;
    // The pointers lead into the strings themselves, so the vector must outlive the result and
    // stay unchanged; execve needs the null at the end.
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

// What a job-control shell is to the program: the leader of the terminal's
// session, which runs the program as the foreground job in a process group of
// its own, so that the kernel really stops it on SIGTSTP (it never stops an
// orphaned group), and ends as the program ended.
[[noreturn]] void lead_session(pid_t program) {
    sigset_t events;
    sigemptyset(&events);
    sigaddset(&events, SIGCHLD);
    // A closed terminal hangs up its session's leader; a shell passes that on.
    sigaddset(&events, SIGHUP);
    // With SIGCHLD blocked before the first waitpid, one that comes between a check and the wait
    // stays pending and ends the wait at once; unblocked, it would be discarded and the leader
    // could sleep for good.
    sigprocmask(SIG_BLOCK, &events, nullptr);
    int status = 0;
    while (waitpid(program, &status, WNOHANG) != program) {
        if (sigwaitinfo(&events, nullptr) == SIGHUP) kill(program, SIGHUP);
    }
    if (WIFSIGNALED(status)) {
        // A blocked signal would only stay pending: had the program died of SIGHUP, which is
        // blocked above, the kill below would not end the leader. Dying of the same signal lets
        // reap tell a signal from an exit status.
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_UNBLOCK, &all, nullptr);
        ::signal(WTERMSIG(status), SIG_DFL);
        kill(getpid(), WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void start_child(int master, int slave, int report_pid, const PtyOptions& options,
                              char** argv, char** envp) {
    // A signal mask and ignored signals outlive execve, so those of the test runner are undone
    // before the program starts.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);

    close(master);
    // Only a session leader without a controlling terminal can take the slave as its own with
    // TIOCSCTTY, and setsid makes this process one.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    pid_t program = fork();
    if (program != 0) {
        // A failed second fork is reported too, as -1, which the constructor refuses. If nothing
        // is written, the end of this process closes the pipe, and the constructor's short read
        // fails the same way.
        if (write(report_pid, &program, sizeof program) != sizeof program) _exit(127);
        close_range(0, ~0U, 0);
        if (program < 0) _exit(127);
        lead_session(program);
    }
    setpgid(0, 0);
    // Taking the foreground from the background is allowed with SIGTTOU blocked.
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, nullptr);
    tcsetpgrp(slave, getpid());
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);

    // These files are opened before the chdir below, so a relative name counts from the test's
    // directory and not from the program's. An empty name leaves the stream on the terminal.
    auto redirect = [](const std::string& file, int fd, int flags) {
        if (file.empty()) return;
        int opened = open(file.c_str(), flags, 0644);
        if (opened < 0) _exit(126);
        dup2(opened, fd);
        close(opened);
    };
    redirect(options.stdin_file, 0, O_RDONLY);
    redirect(options.stdout_file, 1, O_WRONLY | O_CREAT | O_TRUNC);
    redirect(options.stderr_file, 2, O_WRONLY | O_CREAT | O_TRUNC);
    // Every descriptor above 2 goes, the report pipe included; then `closed` can take away a
    // standard stream as well, even one just redirected.
    close_range(3, ~0U, 0);
    for (int fd : options.closed) close(fd);

    if (!options.working_directory.empty() && chdir(options.working_directory.c_str()) != 0)
        _exit(126);
    // execve searches no PATH, and a relative path is looked up in the working directory just
    // entered. A failed exec reaches the test as exit status 127, a failed redirection or chdir as
    // 126.
    execve(argv[0], argv, envp);
    _exit(127);
}

VTermKey vterm_key(TermKey key) {
    switch (key) {
    case TermKey::enter:
        return VTERM_KEY_ENTER;
    case TermKey::tab:
        return VTERM_KEY_TAB;
    case TermKey::backspace:
        return VTERM_KEY_BACKSPACE;
    case TermKey::escape:
        return VTERM_KEY_ESCAPE;
    case TermKey::up:
        return VTERM_KEY_UP;
    case TermKey::down:
        return VTERM_KEY_DOWN;
    case TermKey::left:
        return VTERM_KEY_LEFT;
    case TermKey::right:
        return VTERM_KEY_RIGHT;
    case TermKey::insert:
        return VTERM_KEY_INS;
    case TermKey::del:
        return VTERM_KEY_DEL;
    case TermKey::home:
        return VTERM_KEY_HOME;
    case TermKey::end:
        return VTERM_KEY_END;
    case TermKey::page_up:
        return VTERM_KEY_PAGEUP;
    case TermKey::page_down:
        return VTERM_KEY_PAGEDOWN;
    // The remaining keys are taken as function keys, which must follow one another in TermKey: f1
    // gives 1 + 0 = 1, and the enumerator after it 2.
    default:
        return static_cast<VTermKey>(
            VTERM_KEY_FUNCTION(1 + static_cast<int>(key) - static_cast<int>(TermKey::f1)));
    }
}

} // namespace

// The terminal emulator and what it has been told besides the cells.
struct PtyProgram::Emulator {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    VTermScreenCallbacks callbacks{}; // libvterm keeps a pointer to it
    std::string output;
    bool cursor_visible = true;
    CursorShape cursor_shape = CursorShape::block;
    bool alternate_screen = false;
    int bells = 0;

    Emulator(int rows, int columns) {
        vt = vterm_new(rows, columns);
        // Without this, bytes 0x80 to 0x9F of UTF-8 text parse as C1 controls.
        vterm_set_utf8(vt, 1);
        screen = vterm_obtain_screen(vt);
        callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
            auto* self = static_cast<Emulator*>(user);
            switch (prop) {
            case VTERM_PROP_CURSORVISIBLE:
                self->cursor_visible = value->boolean;
                break;
            case VTERM_PROP_ALTSCREEN:
                self->alternate_screen = value->boolean;
                break;
            case VTERM_PROP_CURSORSHAPE:
                self->cursor_shape =
                    value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::underline
                    : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::bar
                                                                       : CursorShape::block;
                break;
            default:
                break;
            }
            return 1;
        };
        callbacks.bell = [](void* user) {
            ++static_cast<Emulator*>(user)->bells;
            return 1;
        };
        // libvterm keeps `this` as well, so an Emulator must stay where it was built; PtyProgram
        // holds it through a unique_ptr.
        vterm_screen_set_callbacks(screen, &callbacks, this);
        // A program that wrongly draws on the alternate screen loses its
        // picture when it leaves, as it would in a real terminal.
        vterm_screen_enable_altscreen(screen, 1);
        vterm_screen_reset(screen, 1);
    }
    ~Emulator() { vterm_free(vt); }

    int rows() const {
        int rows = 0, columns = 0;
        vterm_get_size(vt, &rows, &columns);
        return rows;
    }
    int columns() const {
        int rows = 0, columns = 0;
        vterm_get_size(vt, &rows, &columns);
        return columns;
    }

    // The glyphs of one row, one entry a cell (0 for the right half of a
    // double-width glyph).
    std::vector<std::u32string> cells(int row) const {
        std::vector<std::u32string> out;
        if (row < 1 || row > rows()) return out;
        for (int column = 0; column < columns(); ++column) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, VTermPos{row - 1, column}, &cell);
            std::u32string glyph;
            if (cell.chars[0] == static_cast<uint32_t>(-1)) {
                out.emplace_back();
                continue;
            }
            for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
                glyph.push_back(cell.chars[i]);
            // A blank cell holds no characters and reads as a space, so empty rows keep their full
            // width.
            if (glyph.empty()) glyph.push_back(U' ');
            out.push_back(glyph);
            // A wide glyph at column 4 gives two entries, the glyph and an empty one; the step to
            // 5 here and the loop's own go on at 6. Entry n thus stays column n.
            if (cell.width == 2) {
                out.emplace_back();
                ++column;
            }
        }
        return out;
    }
};

PtyProgram::PtyProgram(PtyOptions options) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
        throw std::runtime_error("openpty failed");
    // Non-blocking, so that pump can read until nothing is left, and send can turn to the
    // program's output when the terminal's input is full.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // Read before the program exists, so it is the state the program finds and should leave
    // behind.
    tcgetattr(slave_, &initial_);
    emulator_ = std::make_unique<Emulator>(options.rows, options.columns);

    std::vector<std::string> argv_strings{options.path};
    argv_strings.insert(argv_strings.end(), options.args.begin(), options.args.end());
    std::vector<std::string> env_strings = child_environment(options.extra_env);
    std::vector<char*> argv = c_strings(argv_strings);
    std::vector<char*> envp = c_strings(env_strings);

    int report_pid[2];
    if (pipe2(report_pid, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    leader_ = fork();
    if (leader_ < 0) throw std::runtime_error("fork failed");
    if (leader_ == 0)
        start_child(master_, slave_, report_pid[1], options, argv.data(), envp.data());
    // This copy of the writing end must go, or the read below would wait for ever when the child
    // ends without writing.
    close(report_pid[1]);
    ssize_t got = 0;
    do {
        got = read(report_pid[0], &pid_, sizeof pid_);
    } while (got < 0 && errno == EINTR);
    close(report_pid[0]);
    if (got != sizeof pid_ || pid_ <= 0) {
        waitpid(leader_, nullptr, 0);
        throw std::runtime_error("fork failed");
    }
}

PtyProgram::~PtyProgram() {
    // SIGKILL ends a stopped program too, so the blocking reap has an end to wait for.
    if (!status_ && pid_ > 0) {
        // The leader reaps the program, then ends itself.
        kill(pid_, SIGKILL);
        reap(true);
    }
    close(master_);
    close(slave_);
}

void PtyProgram::send(std::string_view bytes) {
    // The 2 s cover the whole text, not each write; a write may take only part of it, and `bytes`
    // keeps the rest.
    const auto deadline = Clock::now() + 2s;
    while (!bytes.empty()) {
        ssize_t n = write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            ADD_FAILURE() << "writing to the terminal failed: " << std::strerror(errno);
            return;
        }
        if (Clock::now() > deadline) {
            ADD_FAILURE() << "the program does not read its terminal input\n" << screen_dump();
            return;
        }
        // The program may be blocked writing while we wait to write.
        pump(10ms);
    }
}

void PtyProgram::press(TermKey key, int modifiers) {
    // libvterm turns the key into the bytes that fit the modes the program has set, such as
    // application cursor keys, and queues them with its replies, hence the next call. A mode set
    // in output not yet pumped has no effect here.
    vterm_keyboard_key(emulator_->vt, vterm_key(key), static_cast<VTermModifier>(modifiers));
    send_terminal_replies();
}

void PtyProgram::send_terminal_replies() {
    char buffer[256];
    // All replies are collected before any is sent, because send may pump, and pump comes back to
    // this method.
    std::string replies;
    while (std::size_t n = vterm_output_read(emulator_->vt, buffer, sizeof buffer))
        replies.append(buffer, n);
    if (!replies.empty()) send(replies);
}

bool PtyProgram::pump(std::chrono::milliseconds timeout) {
    pollfd fd{master_, POLLIN, 0};
    int ready = poll(&fd, 1, static_cast<int>(timeout.count()));
    if (ready <= 0 && timeout.count() > 0) return false;
    bool got = false;
    char buffer[65536];
    // A read also pushes through output the kernel still holds on its way
    // to this side, which poll alone does not see.
    for (;;) {
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) break; // EAGAIN: nothing more now; EIO: nobody has the terminal open
        got = true;
        emulator_->output.append(buffer, static_cast<std::size_t>(n));
        vterm_input_write(emulator_->vt, buffer, static_cast<std::size_t>(n));
        send_terminal_replies();
    }
    return got;
}

void PtyProgram::reap(bool block) {
    if (status_ || pid_ <= 0) return;
    int raw = 0;
    pid_t done = waitpid(leader_, &raw, block ? 0 : WNOHANG);
    if (done != leader_) return;
    // Signals are numbered as shells do it: SIGKILL is 9, so 128 + 9 = 137. An exit with status
    // 137 looks the same.
    status_ = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
}

::testing::AssertionResult
PtyProgram::wait_for(const std::function<bool(const PtyProgram&)>& predicate,
                     std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // Tested before the time is, so the predicate gets at least one try even with a timeout of
        // 0. That first try sees the screen as last pumped.
        if (predicate(*this)) return ::testing::AssertionSuccess();
        if (status_) {
            // It has ended: no more output can come.
            pump(0ms);
            if (predicate(*this)) return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "the program ended first\n" << screen_dump();
        }
        if (Clock::now() >= deadline)
            return ::testing::AssertionFailure() << "timed out after " << timeout.count() << " ms\n"
                                                 << screen_dump();
        pump(20ms);
        reap(false);
    }
}

::testing::AssertionResult PtyProgram::wait_for_text(int row, std::string_view text,
                                                     std::chrono::milliseconds timeout) {
    auto result = wait_for(
        [&](const PtyProgram& p) { return p.row(row).find(text) != std::string::npos; }, timeout);
    if (!result)
        return ::testing::AssertionFailure()
               << "row " << row << " never showed \"" << text << "\": " << result.message();
    return result;
}

::testing::AssertionResult PtyProgram::wait_for_cursor(CursorPosition position,
                                                       std::chrono::milliseconds timeout) {
    auto result = wait_for([&](const PtyProgram& p) { return p.cursor() == position; }, timeout);
    if (!result)
        return ::testing::AssertionFailure() << "the cursor never came to " << position.row << ","
                                             << position.column << ": " << result.message();
    return result;
}

void PtyProgram::settle(std::chrono::milliseconds duration) {
    const auto deadline = Clock::now() + duration;
    while (Clock::now() < deadline) {
        pump(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        reap(false);
    }
}

std::string PtyProgram::row(int n) const {
    std::string out;
    for (const auto& glyph : emulator_->cells(n))
        for (char32_t c : glyph) utf8::append(out, c);
    return out;
}

std::string PtyProgram::row_trimmed(int n) const {
    std::string out = row(n);
    // For a row of spaces find_last_not_of gives npos, and npos + 1 wraps to 0, so everything is
    // erased.
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

std::string PtyProgram::row_cp437(int n) const {
    std::string out;
    for (const auto& glyph : emulator_->cells(n)) {
        // The right half of a wide glyph is skipped, so such a glyph gives one byte for two
        // columns. A glyph of several code points becomes '?', as does one without a CP437 byte.
        if (glyph.empty()) continue;
        auto byte = glyph.size() == 1 ? cp437_byte(glyph[0]) : std::nullopt;
        out.push_back(static_cast<char>(byte.value_or('?')));
    }
    return out;
}

CursorPosition PtyProgram::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(emulator_->vt), &pos);
    return {pos.row + 1, pos.col + 1};
}

bool PtyProgram::cursor_visible() const { return emulator_->cursor_visible; }
PtyProgram::CursorShape PtyProgram::cursor_shape() const { return emulator_->cursor_shape; }
bool PtyProgram::alternate_screen() const { return emulator_->alternate_screen; }
int PtyProgram::bells() const { return emulator_->bells; }
const std::string& PtyProgram::output() const { return emulator_->output; }
int PtyProgram::columns() const { return emulator_->columns(); }
int PtyProgram::rows() const { return emulator_->rows(); }

std::string PtyProgram::screen_dump() const {
    std::string out =
        "screen " + std::to_string(columns()) + "x" + std::to_string(rows()) + ", cursor at " +
        std::to_string(cursor().row) + "," + std::to_string(cursor().column) +
        (cursor_visible() ? " (shown)" : " (hidden)") +
        (status_ ? ", ended with status " + std::to_string(*status_) : std::string(", running")) +
        "\n";
    // With text down to row 3 of 25, rows 1 to 3 are listed and then "(rows 4 and below are
    // empty)". Row 1 is listed even when it is empty.
    int last = rows();
    while (last > 1 && row_trimmed(last).empty()) --last;
    for (int r = 1; r <= last; ++r) {
        out += (r < 10 ? " " : "") + std::to_string(r) + "|" + row_trimmed(r) + "\n";
    }
    if (last < rows()) out += "(rows " + std::to_string(last + 1) + " and below are empty)\n";
    return out;
}

void PtyProgram::resize(int columns, int rows) {
    // The emulator first, so that the redraw lands on the new size.
    vterm_set_size(emulator_->vt, rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // When the size changes, the kernel sends SIGWINCH to the terminal's foreground group, which
    // is the program's.
    ioctl(master_, TIOCSWINSZ, &size);
}

void PtyProgram::signal(int sig) {
    // The signal goes to the program alone, not to its group or the leader. Once status_ is set
    // nothing is sent, since the system may have given the id to another process.
    if (!status_ && pid_ > 0) kill(pid_, sig);
}

std::optional<int> PtyProgram::hang_up(std::chrono::milliseconds timeout) {
    pump(0ms);
    // Closing the master hangs up the terminal: the kernel sends SIGHUP to the leader, and
    // lead_session passes it to the program. Output not pumped before this is lost.
    close(master_);
    master_ = -1;
    const auto deadline = Clock::now() + timeout;
    reap(false);
    while (!status_ && Clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
        reap(false);
    }
    return status_;
}

std::optional<int> PtyProgram::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    reap(false);
    while (!status_ && Clock::now() < deadline) {
        // Reading goes on during the wait, since a program blocked on a full terminal could not
        // end.
        pump(10ms);
        reap(false);
    }
    pump(0ms);
    return status_;
}

bool PtyProgram::running() {
    // A stopped program still counts as running, because the leader ends only after the program
    // has.
    reap(false);
    return !status_;
}

std::string PtyProgram::terminal_name() const {
    char name[256] = {};
    return ttyname_r(slave_, name, sizeof name) == 0 ? name : "";
}

int PtyProgram::pid() const { return pid_; }

termios PtyProgram::terminal_state() const {
    termios state{};
    // slave_ stays open on this side, so the modes can still be read after the program has ended.
    tcgetattr(slave_, &state);
    return state;
}

const termios& PtyProgram::initial_terminal_state() const { return initial_; }

} // namespace foliator::testing
