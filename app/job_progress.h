#pragma once

#include "platform/printing/print_service.h"

#include <chrono>
#include <optional>
#include <string>

namespace foliator {

// Whether the printer says it cannot print: it is connecting or offline,
// reports an error, or its message is one of CUPS' backends' own words for a
// device they cannot reach. A busy or idle printer is not.
bool printer_cannot_print(const JobStatus& status);

// Why a job that can still print waits, in plain words ("the printer does not
// answer"); nothing while it prints or waits its turn behind others. The
// words name the kind of wait only, so that a backend that retries with
// other messages stays the one wait.
std::optional<std::string> wait_words(const JobStatus& status);

// Whether the job can no longer print: cancelled, aborted or gone.
bool job_has_ended(const JobStatus& status);

// Why a job that can no longer print ended, in plain words ("someone
// cancelled it"), its server's keywords left out.
std::string end_words(const JobStatus& status);

// The server's or the printer's own words, shown as text only: a control
// byte or a C1 code in them reaches the terminal as a visible escape.
std::string their_words(const std::string& words);

// "0:42", "12:05", "1:02:03".
std::string clock_text(std::chrono::steady_clock::duration span);

// How long the same wait has lasted: since its words were first seen in a
// row of polls.
class WaitClock {
public:
    using Clock = std::chrono::steady_clock;
    Clock::duration since(const std::string& words, Clock::time_point now);

private:
    std::string words_;
    Clock::time_point started_{};
};

} // namespace foliator
