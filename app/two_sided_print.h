#pragma once

#include "platform/printing/operator_console.h"
#include "platform/printing/print_service.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace foliator {

class SignalWatch;

enum class PrintSide { both, odd, even };

// Pages counted from 1 by form feeds, both ends included; an open end is
// the largest value.
struct PageSpan {
    std::uint64_t first = 1;
    std::uint64_t last = UINT64_MAX;
};

struct PrintRequest {
    std::string file;        // "-": standard input
    std::string destination; // -d; empty: as lp finds it
    PrintOptions options;    // -o, in order
    bool raw = false;
    bool reverse = false;
    bool manual = false;              // two passes even on a printer that prints both sides
    PrintSide side = PrintSide::both; // --side: one half only
    std::vector<PageSpan> pages;      // --pages; empty: every page
    unsigned sheets_per_round = 0;    // --sheets-per-round; 0: each pass in one round
    std::optional<std::string> charset;
};

// How a split of host paths ended: the program's exit status for it and its
// failures, each one line "NAME: TEXT".
struct SplitOutcome {
    int status = 0;
    std::vector<std::string> failures;
};
using SplitFiles3 = std::function<SplitOutcome(const std::string& input, const std::string& odd,
                                               const std::string& even)>;

struct PrintServices {
    PrintService& server;
    OperatorConsole& person;
    SplitFiles3 split;
    // Where the private copies go; removed with everything in it by the caller.
    std::string work_directory;
    // What ends the run between its steps and in its waits; none in tests.
    SignalWatch* signals = nullptr;
    std::chrono::milliseconds poll_interval{300};
    // How long a job may wait with nothing moving while its printer says it
    // cannot print. The backends retry a device they cannot reach every 30
    // seconds at most, and a printer that was off takes about a minute to
    // wake and take its job: two minutes see it through both, a few retries
    // over, and still end an unattended run on a printer that is gone.
    std::chrono::milliseconds stall_limit{std::chrono::minutes(2)};
};

// Two-sided printing on a printer that prints one side: the odd pages as
// one job, then, once it has completed and the person has put the stack
// back, the even pages as another. Returns the exit status: 0, 1 after a
// failure (told on the person's console), 128 + N when signal N ended it.
// Nothing that was sent is cancelled.
int print_two_sided(const PrintRequest& request, PrintServices& services);

// The even-page file with its pages last first, each ended by a form feed,
// after a blank page when `blank_first`.
std::string reversed_pages(std::string_view even, bool blank_first);

} // namespace foliator
