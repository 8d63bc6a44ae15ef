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
// Splits the file at host path `input` into the files at `odd` and `even`.
using SplitIntoFiles = std::function<SplitOutcome(const std::string& input, const std::string& odd,
                                                  const std::string& even)>;

struct PrintServices {
    PrintService& server;
    OperatorConsole& person;
    SplitIntoFiles split;
    // What ends the run between its steps and in its waits; none in tests.
    SignalWatch* signals = nullptr;
    std::chrono::milliseconds poll_interval{300};
    // The locale's one-byte character set, for text that is not UTF-8.
    std::optional<std::string> locale_set;
};

// More sheets than this in one pass ask before they go: few trays hold more.
inline constexpr std::size_t sheets_a_tray_holds = 250;

// Printing on both sides: on a printer that prints both sides itself, one
// job; else the odd pages as one job, then, once it has completed and the
// person has put the stack back, the even pages as another, in rounds when
// asked. Returns the exit status: 0, 1 after a failure (told on the
// person's console with the command that finishes the job), 128 + N when
// signal N ended it. Nothing that was sent is cancelled.
int print_two_sided(const PrintRequest& request, PrintServices& services);

} // namespace foliator
