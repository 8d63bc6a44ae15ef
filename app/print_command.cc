#include "app/print_command.h"

#include "app/one_split.h"
#include "app/two_sided_print.h"
#include "platform/printing/charset_conversion.h"
#include "platform/printing/cups_print_service.h"
#include "platform/process/host_signals.h"
#include "platform/text/shell_quote.h"

namespace foliator {

namespace {

// A call to the server that takes longer than this is taken for a server
// that is gone or wedged.
constexpr std::chrono::milliseconds server_call_limit{5000};

// The split of the private copy into its odd-page and even-page files,
// through the program's one split: the dialogue's router and full-disk rule.
SplitOutcome split_for_print(const std::string& input, const std::string& odd,
                             const std::string& even, SignalWatch& signals) {
    const QuietSplit split =
        split_quietly(SplitFiles{input, odd, even, NameRules::host}, default_run_size, &signals);
    SplitOutcome outcome{split.status, {}};
    for (const SplitFailure& failure : split.failures)
        outcome.failures.push_back(shell_quoted(failure.name) + ": " + failure_text(failure));
    return outcome;
}

} // namespace

int print_command(const PrintRequest& request) {
    // The handlers only note a signal: every wait below looks for it and
    // ends the run through the destructors, which remove the private files.
    HostSignals signals;
    HostOperatorConsole person(&signals);
    try {
        auto server = CupsPrintService::connect(server_call_limit, &signals);
        PrintServices services{
            *server,
            person,
            [&signals](const std::string& input, const std::string& odd, const std::string& even) {
                return split_for_print(input, odd, even, signals);
            },
            &signals,
            std::chrono::milliseconds(300),
            locale_one_byte_charset()};
        return print_two_sided(request, services);
    } catch (const PrintError& error) {
        if (int signal = signals.pending_ending_signal()) return 128 + signal;
        person.note("foliator: " + error.message);
        return 1;
    }
}

} // namespace foliator
