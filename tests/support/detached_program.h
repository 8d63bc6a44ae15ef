#pragma once

// The real program run as a script would run it: in a session of its own, so
// with no terminal at all, standard input a pipe the test writes, standard
// output and error kept in files.
#include "support/temp_dir.h"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace foliator::testing {

struct Finished {
    int status = -1; // the exit status, 128 + N after signal N, -1 when it had to be killed
    std::string out;
    std::string err;
};

class DetachedProgram {
public:
    // `environment` is added to the test's own, less LPDEST and PRINTER.
    DetachedProgram(const std::vector<std::string>& arguments,
                    const std::vector<std::pair<std::string, std::string>>& environment);
    ~DetachedProgram();
    DetachedProgram(const DetachedProgram&) = delete;
    DetachedProgram& operator=(const DetachedProgram&) = delete;

    void write_input(const std::string& bytes);
    void close_input();
    // Whether standard error came to hold `text` within `wait`.
    bool wait_for_error_text(const std::string& text, std::chrono::milliseconds wait);
    void send_signal(int signal);
    // Waits for the end; past `wait` the program is killed (status -1).
    Finished finish(std::chrono::milliseconds wait = std::chrono::seconds(30));

private:
    TempDir streams_;
    pid_t pid_ = -1;
    int input_ = -1;
};

} // namespace foliator::testing
