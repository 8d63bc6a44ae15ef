/*
 * Runs one split of host paths to its end, then writes a line on standard error for each failure,
 * in the order returned, and passes the split's status on unchanged.
 */
#include "app/split_command.h"

#include "app/failure_line.h"
#include "app/one_split.h"

#include <cstdio>

namespace foliator {

int split_command(const std::string& input, const std::string& odd, const std::string& even,
                  SignalWatch& signals) {
    const QuietSplit split =
        split_quietly(SplitFiles{input, odd, even, NameRules::host}, default_run_size, &signals);
    for (const SplitFailure& failure : split.failures) {
        std::fputs(failure_line(failure.name, failure_text(failure)).c_str(), stderr);
    }
    return split.status;
}

} // namespace foliator
