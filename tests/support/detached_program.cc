/*
 * Forks and executes the program with its input on a pipe and its output in two files, which the
 * parent reads back by name. A test writes input, closes it if the program reads to the end, and
 * then calls finish, which polls for the exit and collects both files. A pid_ or input_ of -1
 * means there is no process or pipe end left to act on.
 */
#include "support/detached_program.h"

#include "support/program_binary.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace foliator::testing {

DetachedProgram::DetachedProgram(
    const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& environment) {
    int pipe_fds[2];
    // Close-on-exec keeps the program from inheriting the pipe's write end, which would stop it
    // from ever seeing end of input. The dup2 copy on descriptor 0 does not carry the flag.
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    const std::string out = (streams_ / "out").string();
    const std::string err = (streams_ / "err").string();
    std::string program = program_binary();
    pid_ = fork();
    if (pid_ == 0) {
        setsid();
        unsetenv("LPDEST");
        unsetenv("PRINTER");
        // Set after the two removals, so a test can still supply its own LPDEST or PRINTER.
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        dup2(pipe_fds[0], 0);
        dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        std::vector<char*> args;
        args.push_back(program.data());
        for (const auto& argument : arguments) args.push_back(const_cast<char*>(argument.c_str()));
        args.push_back(nullptr);
        execv(program.c_str(), args.data());
        // Reached only if execv fails; _exit skips the exit handlers and stdio buffers copied from
        // the test process.
        _exit(127);
    }
    close(pipe_fds[0]);
    input_ = pipe_fds[1];
}

DetachedProgram::~DetachedProgram() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    close_input();
}

void DetachedProgram::write_input(const std::string& bytes) {
    std::size_t done = 0;
    while (input_ >= 0 && done < bytes.size()) {
        // A pipe may accept only part of the bytes, so each round continues from done.
        const ssize_t wrote = write(input_, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0) return;
        done += static_cast<std::size_t>(wrote);
    }
}

void DetachedProgram::close_input() {
    if (input_ >= 0) close(input_);
    input_ = -1;
}

bool DetachedProgram::wait_for_error_text(const std::string& text, std::chrono::milliseconds wait) {
    const auto until = std::chrono::steady_clock::now() + wait;
    // The text is looked for before the clock, so even a wait of zero checks once.
    while (streams_.read_file("err").find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void DetachedProgram::send_signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

Finished DetachedProgram::finish(std::chrono::milliseconds wait) {
    Finished finished;
    const auto until = std::chrono::steady_clock::now() + wait;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(pid_, &status, WNOHANG);
        if (ended == pid_) {
            // For example, an end by SIGTERM (15) gives 143.
            finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > until) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The process has been reaped and its number may be reused, so this stops send_signal and the
    // destructor from signalling it.
    pid_ = -1;
    finished.out = streams_.read_file("out");
    finished.err = streams_.read_file("err");
    return finished;
}

} // namespace foliator::testing
