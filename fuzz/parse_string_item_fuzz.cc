/*
 * Runs check_parse_string_item on the fuzzer's bytes; an empty result lets fuzzing continue.
 */
#include "report.h"
#include "support/fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    foliator::fuzz::report(foliator::testing::check_parse_string_item({data, size}));
    return 0;
}
