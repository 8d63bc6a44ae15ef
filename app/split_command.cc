/*
 * Runs one split and writes a line to standard error for each failure it brings back, in the order
 * given; the split's own status becomes the exit status, with or without failures.
 */
#include "app/split_command.h"

#include "app/one_split.h"
#include "runtime/error_texts.h"

#include <cstdio>

namespace foliator {

int split_command(const std::string& input, const std::string& odd, const std::string& even,
                  SignalWatch& signals) {
    const QuietSplit split =
        split_quietly(SplitFiles{input, odd, even, NameRules::host}, default_run_size, &signals);
    for (const SplitFailure& failure : split.failures) {
        const std::string line =
            "foliator: " + failure.name + ": " + std::string(error_text(failure.code)) + "\n";
        std::fputs(line.c_str(), stderr);
    }
    return split.status;
}

} // namespace foliator
