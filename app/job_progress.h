#pragma once

#include "platform/printing/print_service.h"

#include <chrono>
#include <set>
#include <string>

namespace foliator {

// Whether the printer says it cannot print: it is connecting or offline,
// reports an error, or its message is one of CUPS' backends' own words for a
// device they cannot reach. A busy or idle printer is not.
bool printer_cannot_print(const JobStatus& status);

// Tells a job that waits on a printer that cannot print and has stopped
// moving for `limit`. Anything new in the job's state, its sheets done, its
// reasons, the printer's reasons or its message counts as progress; a report
// that only comes back (a backend that retries says the same words each
// time) does not. A job on a printer that can print never stalls: one queued
// behind others may wait its turn as long as it takes.
class ProgressWatch {
public:
    using Clock = std::chrono::steady_clock;

    explicit ProgressWatch(std::chrono::milliseconds limit) : limit_(limit) {}

    // True when `status`, seen at `now`, ends the wait.
    bool stalled(const JobStatus& status, Clock::time_point now);

private:
    std::chrono::milliseconds limit_;
    Clock::time_point since_{};
    // The reports seen since the last progress.
    std::set<std::string> seen_;
};

} // namespace foliator
